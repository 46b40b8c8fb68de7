# vexo_add_test(<name> SOURCES <files...> [LIBS <targets...>] [NO_MAIN])
# One GoogleTest executable; its cases are discovered when CTest runs, so a
# sanitizer build never executes test binaries at build time.
function(vexo_add_test name)
  cmake_parse_arguments(T "NO_MAIN" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock Threads::Threads)
  if(NOT T_NO_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  target_compile_definitions(${name} PRIVATE
    VEXO_SHARED_DATA_DIR="${VEXO_SHARED_DATA_DIR}"
    VEXO_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT 600)
endfunction()
