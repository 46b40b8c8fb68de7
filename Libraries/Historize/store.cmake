# The historize store: schema, migration, per-tick statements, lookups,
# structure and value trees, time-unit windows.
file(GLOB VEXO_HISTORIZE_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/store/*.cpp)
add_library(vexo_historize STATIC ${VEXO_HISTORIZE_SOURCES})
target_include_directories(vexo_historize PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(vexo_historize PUBLIC vexo_helper VexoSrvExt)

if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/store/CMakeLists.txt)
  add_subdirectory(tests/store)
endif()

