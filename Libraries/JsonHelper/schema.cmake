# JSON schemas: the node model, parsing and the definition
# registry. Links the JSON library for text, values and the exception classes,
# and the file helpers for schema files.
file(GLOB VEXO_JSON_SCHEMA_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/schema/*.cpp)
add_library(vexo_json_schema STATIC ${VEXO_JSON_SCHEMA_SOURCES})
target_include_directories(vexo_json_schema PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(vexo_json_schema PUBLIC vexo_json vexo_files Boost::thread Boost::regex Boost::system)

# The public JSON-Schema-Test-Suite is read in place from VEXO_SHARED_DATA_DIR.
file(GLOB VEXO_JSON_SCHEMA_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/schema/*_test.cpp)
vexo_add_test(json_schema_tests SOURCES ${VEXO_JSON_SCHEMA_TEST_SOURCES} LIBS vexo_json_schema)
# The reference table written by tests/schema/data/make_validation_table.py.
target_compile_definitions(json_schema_tests PRIVATE
  VEXO_SCHEMA_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/schema/data")
