# File contents, gzip streams and tar archives. The JSON schema library reads
# its schema files through this target, so it must not link vexo_sqlite or the
# vexo_helper umbrella.
file(GLOB VEXO_FILES_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/files/*.cpp)
# One platform half of the file handles.
if(WIN32)
  list(FILTER VEXO_FILES_SOURCES EXCLUDE REGEX "_posix\\.cpp$")
else()
  list(FILTER VEXO_FILES_SOURCES EXCLUDE REGEX "_win32\\.cpp$")
endif()
add_library(vexo_files STATIC ${VEXO_FILES_SOURCES})
target_include_directories(vexo_files PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(vexo_files PUBLIC vexo_platform vexo_basics ZLIB::ZLIB)

set(VEXO_FILES_TEST_DIR ${CMAKE_CURRENT_SOURCE_DIR}/tests/files)
file(GLOB VEXO_FILES_TEST_SOURCES CONFIGURE_DEPENDS ${VEXO_FILES_TEST_DIR}/*_test.cpp)
vexo_add_test(files_tests SOURCES ${VEXO_FILES_TEST_SOURCES} LIBS vexo_files)
target_compile_definitions(files_tests PRIVATE VEXO_FILES_TEST_DATA="${VEXO_FILES_TEST_DIR}/data")

# TarFile::load on arbitrary bytes; its seed corpus replays in every build.
vexo_add_fuzz_target(tar_fuzz
  SOURCES ${VEXO_FILES_TEST_DIR}/fuzz/tar_fuzz.cpp
  LIBS vexo_files
  CORPUS ${VEXO_FILES_TEST_DIR}/fuzz/corpus)

# Gzip decompression of arbitrary bytes in every framing, with compression
# round trips; its seed corpus replays in every build.
vexo_add_fuzz_target(gzip_fuzz
  SOURCES ${VEXO_FILES_TEST_DIR}/fuzz/gzip_fuzz.cpp
  LIBS vexo_files
  CORPUS ${VEXO_FILES_TEST_DIR}/fuzz/gzip_corpus)
