# The SDK utility functions (strings, numbers, symbol paths, error
# and type names, ISO 8601 time, base64 and hex, text encodings, HTTP message
# text, requests and URLs, value navigation and ordering, server message
# utilities, wildcard matching and scalar quoting, environment variables).
# The host library libVexoSrvExt.so carries them whole, so they are built
# position independent and linked into it rather than into the plug-in.
file(GLOB VEXO_SDK_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/sdk/*.cpp)
if(NOT WIN32)
  # The Windows build's file workers and command-line splitter.
  list(FILTER VEXO_SDK_SOURCES EXCLUDE REGEX "_win32\\.cpp$")
endif()
add_library(vexo_sdk STATIC ${VEXO_SDK_SOURCES})
set_target_properties(vexo_sdk PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(vexo_sdk PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_include_directories(vexo_sdk SYSTEM PRIVATE ${RAPIDJSON_INCLUDE_DIR})
# The URL port check resolves service names through Boost.Asio; the
# environment functions hold a Boost.Thread mutex. Both reach every user of
# the SDK, libVexoSrvExt.so first.
target_link_libraries(vexo_sdk PUBLIC Boost::system Boost::thread)
if(WIN32)
  # CommandLineToArgvW
  target_link_libraries(vexo_sdk PUBLIC shell32)
endif()
# The host headers come from a sibling directory added after this one; the
# name resolves when the build files are generated.
if(EXISTS ${CMAKE_SOURCE_DIR}/VexoSrvExt/CMakeLists.txt)
  target_link_libraries(vexo_sdk PUBLIC VexoSrvExt_headers)
endif()

if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/sdk/CMakeLists.txt)
  add_subdirectory(tests/sdk)
endif()

# The SDK's text readers under libFuzzer, each with its seed corpus beside it:
# HTTP URLs, request lines and messages; ISO 8601 timestamps and durations;
# wildcard match against a reference matcher.
set(VEXO_SDK_FUZZ_DIR ${CMAKE_CURRENT_SOURCE_DIR}/tests/sdk/fuzz)
foreach(fuzz_target http iso8601 wildcard_match)
  vexo_add_fuzz_target(${fuzz_target}_fuzz
    SOURCES ${VEXO_SDK_FUZZ_DIR}/${fuzz_target}_fuzz.cpp
    LIBS VexoSrvExt
    CORPUS ${VEXO_SDK_FUZZ_DIR}/${fuzz_target}_corpus)
endforeach()
