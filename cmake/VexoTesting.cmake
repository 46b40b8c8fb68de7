# vexo_add_test(<name> SOURCES <files...> [LIBS <targets...>] [NO_MAIN]
#               [RESOURCE_LOCK <name>])
# One GoogleTest executable; its cases are discovered when CTest runs, so a
# sanitizer build never executes test binaries at build time. Cases of
# executables that name the same RESOURCE_LOCK run one at a time, beside
# any other test.
#
# The Windows build leaves out the suites that cannot build or run there.
set(VEXO_WINDOWS_SKIPPED_TESTS
  # forks a recorder and kills it with SIGKILL
  chronovault_crash_safety_test
  # spawns vexo-host and sends it SIGINT and SIGTERM
  vexo_host_signal_test)

function(vexo_add_test name)
  cmake_parse_arguments(T "NO_MAIN" "RESOURCE_LOCK" "SOURCES;LIBS" ${ARGN})
  if(WIN32 AND name IN_LIST VEXO_WINDOWS_SKIPPED_TESTS)
    # Kept as a target (callers still set its properties), never built or run.
    add_executable(${name} EXCLUDE_FROM_ALL ${T_SOURCES})
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock Threads::Threads)
  if(NOT T_NO_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  target_compile_definitions(${name} PRIVATE
    VEXO_SHARED_DATA_DIR="${VEXO_SHARED_DATA_DIR}"
    VEXO_BINARY_DIR="${CMAKE_BINARY_DIR}")
  set(properties TIMEOUT 600)
  if(T_RESOURCE_LOCK)
    list(APPEND properties RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
  # NO_PRETTY_VALUES: a parameterised case keeps GoogleTest's own name.
  # CMake's pretty names put the printed parameter in place of a numbered
  # case's index (`/0` named `/20`, so that `/0` named another case) and
  # keep the whole `# GetParam() = ...` comment, pointer bytes that change
  # with each run included, after a case named by a generator.
  gtest_discover_tests(${name}
    NO_PRETTY_VALUES
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES ${properties})
endfunction()
