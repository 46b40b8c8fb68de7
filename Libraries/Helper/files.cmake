# File contents, gzip streams and tar archives. The JSON schema library reads
# its schema files through this target, so it must not link vexo_sqlite or the
# vexo_helper umbrella.
file(GLOB VEXO_FILES_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/files/*.cpp)
add_library(vexo_files STATIC ${VEXO_FILES_SOURCES})
target_include_directories(vexo_files PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(vexo_files PUBLIC vexo_platform vexo_basics ZLIB::ZLIB)

set(VEXO_FILES_TEST_DIR ${CMAKE_CURRENT_SOURCE_DIR}/tests/files)
file(GLOB VEXO_FILES_TEST_SOURCES CONFIGURE_DEPENDS ${VEXO_FILES_TEST_DIR}/*_test.cpp)
vexo_add_test(files_tests SOURCES ${VEXO_FILES_TEST_SOURCES} LIBS vexo_files)
target_compile_definitions(files_tests PRIVATE VEXO_FILES_TEST_DATA="${VEXO_FILES_TEST_DIR}/data")

# The tar fuzz target's entry point, replayed over its seed corpus as a plain
# test; the fuzz build links the same source with libFuzzer.
add_executable(tar_fuzz_replay ${VEXO_FILES_TEST_DIR}/fuzz/tar_fuzz.cpp
                               ${VEXO_FILES_TEST_DIR}/fuzz/replay_main.cpp)
target_link_libraries(tar_fuzz_replay PRIVATE vexo_files)
add_test(NAME tar_fuzz_replay COMMAND tar_fuzz_replay ${VEXO_FILES_TEST_DIR}/fuzz/corpus)
