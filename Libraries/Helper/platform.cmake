# Platform helpers: worker-thread service, log messages, path text, file and
# directory functions.
set(VEXO_PLATFORM_DIR ${CMAKE_CURRENT_LIST_DIR})

add_library(vexo_platform STATIC
  ${VEXO_PLATFORM_DIR}/src/platform/threading.cpp
  ${VEXO_PLATFORM_DIR}/src/platform/log.cpp
  ${VEXO_PLATFORM_DIR}/src/platform/path_helper.cpp
  ${VEXO_PLATFORM_DIR}/src/platform/file_helper.cpp
  ${VEXO_PLATFORM_DIR}/src/platform/file_lock.cpp
  $<IF:$<BOOL:${WIN32}>,${VEXO_PLATFORM_DIR}/src/platform/file_system_win32.cpp,${VEXO_PLATFORM_DIR}/src/platform/file_system_posix.cpp>
)
target_include_directories(vexo_platform PUBLIC ${VEXO_PLATFORM_DIR})
target_link_libraries(vexo_platform PUBLIC
  VexoSrvExt Boost::thread Boost::system Boost::filesystem Boost::chrono Threads::Threads)

vexo_add_test(platform_threading_tests
  SOURCES ${VEXO_PLATFORM_DIR}/tests/platform/threading_test.cpp
  LIBS vexo_platform)
vexo_add_test(platform_log_tests
  SOURCES ${VEXO_PLATFORM_DIR}/tests/platform/log_test.cpp
  LIBS vexo_platform vexo_testhost)
vexo_add_test(platform_path_tests
  SOURCES ${VEXO_PLATFORM_DIR}/tests/platform/path_helper_test.cpp
  LIBS vexo_platform)
vexo_add_test(platform_file_tests
  SOURCES ${VEXO_PLATFORM_DIR}/tests/platform/file_helper_test.cpp
          $<$<BOOL:${WIN32}>:${VEXO_PLATFORM_DIR}/tests/platform/file_workers_test.cpp>
  LIBS vexo_platform)
vexo_add_test(platform_file_lock_tests
  SOURCES ${VEXO_PLATFORM_DIR}/tests/platform/file_lock_test.cpp
  LIBS vexo_platform)
vexo_add_test(platform_singleton_tests
  SOURCES ${VEXO_PLATFORM_DIR}/tests/platform/singleton_test.cpp
  LIBS vexo_platform)
