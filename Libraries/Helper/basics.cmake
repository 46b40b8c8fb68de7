# Small building blocks of the helper libraries: the server exception, hashes,
# the process-wide random generator, UUIDs, byte containers, sub-paths and the
# parameters of a mapped symbol. The JSON library links this target directly
# and vexo_sqlite links the JSON library, so nothing here may link vexo_sqlite
# or the vexo_helper umbrella.
file(GLOB VEXO_BASICS_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/basics/*.cpp)
add_library(vexo_basics STATIC ${VEXO_BASICS_SOURCES})
target_include_directories(vexo_basics PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(vexo_basics PUBLIC Boost::random Boost::thread Threads::Threads)
# The host library is a sibling directory added after this one; the name
# resolves when the build files are generated.
if(EXISTS ${CMAKE_SOURCE_DIR}/VexoSrvExt/CMakeLists.txt)
  target_link_libraries(vexo_basics PUBLIC VexoSrvExt)
endif()

file(GLOB VEXO_BASICS_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/basics/*_test.cpp)
vexo_add_test(basics_tests SOURCES ${VEXO_BASICS_TEST_SOURCES} LIBS vexo_basics)
# The reference tables are read with the SDK tests' table reader.
target_include_directories(basics_tests PRIVATE ${CMAKE_SOURCE_DIR}/Libraries/SdkHelper/tests)
target_compile_definitions(basics_tests PRIVATE
  VEXO_SDK_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/basics/data")
