# A mapped symbol with its parsed schema. It needs the JSON schema library,
# which links vexo_basics and vexo_files, so it stays outside every helper
# target that the JSON and schema libraries link (and outside the vexo_helper
# umbrella): a target of its own, no cycle.
file(GLOB VEXO_MAPPED_SYMBOL_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/mapped/*.cpp)
add_library(vexo_mapped_symbol STATIC ${VEXO_MAPPED_SYMBOL_SOURCES})
target_include_directories(vexo_mapped_symbol PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
# The schema library is defined in a sibling directory added after this one;
# the name resolves when the build files are generated.
target_link_libraries(vexo_mapped_symbol PUBLIC vexo_basics vexo_json_schema)

file(GLOB VEXO_MAPPED_SYMBOL_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/mapped/*_test.cpp)
vexo_add_test(mapped_symbol_tests SOURCES ${VEXO_MAPPED_SYMBOL_TEST_SOURCES} LIBS vexo_mapped_symbol)
target_include_directories(mapped_symbol_tests PRIVATE ${CMAKE_SOURCE_DIR}/Libraries/JsonHelper/tests/schema)
