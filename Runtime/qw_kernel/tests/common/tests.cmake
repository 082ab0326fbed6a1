# The shared test environment: main() booting the kernel once per test binary.
# Every kernel test links it: qw_add_test(test_kr_x SOURCES ... LIBS qw_kernel qw_kernel_test_main)
add_library(qw_kernel_test_main STATIC ${CMAKE_CURRENT_LIST_DIR}/qw_test_main.cpp ${CMAKE_CURRENT_LIST_DIR}/qw_test_regex.cpp)
qw_test_target(qw_kernel_test_main)
target_include_directories(qw_kernel_test_main PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(qw_kernel_test_main PUBLIC qw_kernel GTest::gtest)

# The header-only helpers (qw_captured_stream.h), for test programs of other
# libraries that boot the kernel their own way.
add_library(qw_test_headers INTERFACE)
target_include_directories(qw_test_headers INTERFACE ${CMAKE_CURRENT_LIST_DIR})

# What fuzz targets share (the quiet kernel boot); qw_add_fuzz_target links it.
add_library(qw_kernel_fuzz_support INTERFACE)
target_include_directories(qw_kernel_fuzz_support INTERFACE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(qw_kernel_fuzz_support INTERFACE qw_kernel)

# The precompiled header every test program reuses (qw_add_test): GoogleTest,
# the standard headers the tests use most and the kernel's public headers that
# most tests include. Only headers of the kernel go in, the layer every test
# sees. Tests still include what they use: some units compile without it.
# It is a program, never run, so that it is compiled as the test programs are
# (position-independent executable code).
add_executable(qw_test_pch ${CMAKE_CURRENT_LIST_DIR}/qw_test_pch.cpp)
qw_test_target(qw_test_pch)
target_include_directories(qw_test_pch PRIVATE $<TARGET_PROPERTY:qw_kernel,INTERFACE_INCLUDE_DIRECTORIES>)
target_link_libraries(qw_test_pch PRIVATE GTest::gtest)
target_precompile_headers(qw_test_pch PRIVATE
  <gtest/gtest.h>
  <algorithm> <array> <atomic> <cmath> <cstdint> <cstdio> <cstdlib> <cstring>
  <functional> <limits> <map> <memory> <mutex> <random> <set> <string>
  <thread> <vector>
  [["kr_kernel.h"]] [["kr_mem.h"]] [["kr_log.h"]] [["kr_assert.h"]]
  [["kr_string.h"]] [["kr_threads.h"]] [["kr_caps_cpu.h"]]
  [["kr_message_stream.h"]] [["kr_containers_array.h"]])
