# The trend-line requests ("GetTrendLineData", "GetTrendLineWindow") and the
# figures of "Diagnostics", over the tables of the historize store.
file(GLOB VEXO_TREND_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/trend/*.cpp)
add_library(vexo_trend STATIC ${VEXO_TREND_SOURCES})
target_include_directories(vexo_trend PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(vexo_trend PUBLIC vexo_historize)

if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/trend/CMakeLists.txt)
  add_subdirectory(tests/trend)
endif()
