# Cross build for 64-bit Windows with Debian's mingw-w64 compilers. The posix
# thread model is needed by std::thread and Boost.Thread.
#
# VEXO_MINGW_PREFIX: where cmake/mingw-deps.sh put Boost, SQLite and
# GoogleTest (empty while GoogleTest itself is being built).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VEXO_MINGW_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${VEXO_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libgcc, libstdc++ and winpthread go into every DLL and executable, so that
# they run under wine (and on Windows) without the compiler's DLLs beside them.
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-static")
endforeach()

# CTest (and gtest_discover_tests) run the test programs under wine, with a
# wine prefix of this build folder's own. `build.sh windows` creates the
# prefix and keeps one wine server running for the whole test run; without
# it every test program start waits for a server of its own. wine_test.sh
# stands between: wine's exit status alone does not tell a crash from a
# pass, so a test case passes only on GoogleTest's verdict.
find_program(VEXO_WINE wine)
if(VEXO_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR sh ${CMAKE_CURRENT_LIST_DIR}/wine_test.sh
    env WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix WINEDEBUG=-all DISPLAY= ${VEXO_WINE})
endif()
