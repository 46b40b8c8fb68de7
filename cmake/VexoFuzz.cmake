# vexo_add_fuzz_target(<name> SOURCES <files...> LIBS <targets...> CORPUS <dirs...> [DICT <file>]
#                      [SECONDS <n>] [TIMEOUT <seconds>])
#
# A fuzz target is a source that defines
#   extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
# and checks its own invariants (abort on a broken one). CORPUS names seed
# folders: the first is the target's committed corpus, kept in the repository
# beside the source; further folders (public suites read in place) are used
# when they exist and skipped otherwise.
#
# In the normal builds (plain, ASan, TSan) the call makes <name>_replay and the
# ctest <name>_corpus, which feeds every file of every CORPUS folder through
# LLVMFuzzerTestOneInput once: a crash the fuzzer ever found, saved into the
# committed corpus, stays a regression case of ./build.sh test.
#
# In the fuzz build (-DVEXO_FUZZ=ON with clang; ./build.sh fuzz) the call makes
# the libFuzzer executable <name>, built by the target vexo_fuzz, and the ctest
# <name>_fuzz (label "fuzz"), which runs it for VEXO_FUZZ_SECONDS over the seed
# folders (with DICT, libFuzzer's -dict=<file> of tokens to splice into
# inputs; with TIMEOUT, libFuzzer's -timeout=<seconds>: one input running
# longer is reported as a hang). SECONDS gives a target a shorter run of its
# own; it never runs longer than VEXO_FUZZ_SECONDS, so a short run of the
# whole step stays short. The fuzz tests share nothing, so CTest may run them
# side by side (./build.sh fuzz runs one per core). New inputs go to a
# scratch folder in the build tree, crash inputs to <build>/fuzz/<name>/; the
# committed corpus is only read.
option(VEXO_FUZZ "Build the libFuzzer targets (clang only)" OFF)
set(VEXO_FUZZ_SECONDS 60 CACHE STRING "Seconds each fuzz target runs in the fuzz build")

if(VEXO_FUZZ)
  # Everything a fuzz target links is instrumented for coverage.
  add_compile_options(-fsanitize=fuzzer-no-link
                      -fsanitize-ignorelist=${CMAKE_CURRENT_LIST_DIR}/fuzz_ignorelist.txt)
  add_custom_target(vexo_fuzz)
endif()

function(vexo_add_fuzz_target name)
  cmake_parse_arguments(F "" "DICT;SECONDS;TIMEOUT" "SOURCES;LIBS;CORPUS" ${ARGN})
  set(seeds "")
  foreach(dir ${F_CORPUS})
    if(IS_DIRECTORY ${dir})
      list(APPEND seeds ${dir})
    endif()
  endforeach()

  if(VEXO_FUZZ)
    add_executable(${name} ${F_SOURCES})
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    add_dependencies(vexo_fuzz ${name})
    set(work ${CMAKE_BINARY_DIR}/fuzz/${name})
    set(seconds ${VEXO_FUZZ_SECONDS})
    if(F_SECONDS AND F_SECONDS LESS seconds)
      set(seconds ${F_SECONDS})
    endif()
    set(options "")
    if(F_DICT)
      set(options -dict=${F_DICT})
    endif()
    if(F_TIMEOUT)
      list(APPEND options -timeout=${F_TIMEOUT})
    endif()
    add_test(NAME ${name}_fuzz
      COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
              $<TARGET_FILE:${name}> -max_total_time=${seconds} -print_final_stats=1
              -artifact_prefix=${work}/ ${options} ${work}/new ${seeds})
    set_tests_properties(${name}_fuzz PROPERTIES LABELS fuzz TIMEOUT 600)
    file(MAKE_DIRECTORY ${work}/new)
  else()
    add_executable(${name}_replay ${F_SOURCES} ${PROJECT_SOURCE_DIR}/cmake/fuzz_replay_main.cpp)
    target_link_libraries(${name}_replay PRIVATE ${F_LIBS})
    add_test(NAME ${name}_corpus COMMAND ${name}_replay ${F_CORPUS})
  endif()
endfunction()
