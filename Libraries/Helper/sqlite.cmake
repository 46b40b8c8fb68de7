# The SQLite wrapper: Database (one connection), Query (prepared statements)
# and Transaction. Linked into the plug-in through vexo_helper.
file(GLOB VEXO_SQLITE_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/sqlite/*.cpp)
add_library(vexo_sqlite STATIC ${VEXO_SQLITE_SOURCES})
target_include_directories(vexo_sqlite PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(vexo_sqlite PUBLIC SQLite::SQLite3 Threads::Threads)
# The host library is a sibling directory added after this one; the name
# resolves when the build files are generated.
if(EXISTS ${CMAKE_SOURCE_DIR}/VexoSrvExt/CMakeLists.txt)
  target_link_libraries(vexo_sqlite PUBLIC VexoSrvExt)
endif()
# Structured values are stored as JSON text: helper/json_text.h declares the
# functions, the JSON library's vexo_sqlite_json (a sibling directory added
# after this one) defines them with its converters.
if(EXISTS ${CMAKE_SOURCE_DIR}/Libraries/JsonHelper/CMakeLists.txt)
  target_link_libraries(vexo_sqlite PRIVATE vexo_sqlite_json)
endif()
# move_away moves the database file with the platform file functions.
if(TARGET vexo_platform)
  target_link_libraries(vexo_sqlite PRIVATE vexo_platform)
endif()

if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/sqlite/CMakeLists.txt)
  add_subdirectory(tests/sqlite)
endif()
