# The JSON text of structured values, events, messages and alarms kept in
# SQLite text columns, in the storage form of their converters: the
# definitions of the functions the SQLite wrapper declares in
# helper/json_text.h. The wrapper links this target and calls them; this
# target needs only that header of the wrapper (under the helpers' include
# folder, which it reaches through vexo_basics), never the wrapper itself.
file(GLOB VEXO_SQLITE_JSON_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/sqlite_json/*.cpp)
add_library(vexo_sqlite_json STATIC ${VEXO_SQLITE_JSON_SOURCES})
target_link_libraries(vexo_sqlite_json PUBLIC vexo_json)
