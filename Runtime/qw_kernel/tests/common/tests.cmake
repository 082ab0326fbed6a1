# The shared test environment: main() booting the kernel once per test binary.
# Every kernel test links it: qw_add_test(test_kr_x SOURCES ... LIBS qw_kernel qw_kernel_test_main)
add_library(qw_kernel_test_main STATIC ${CMAKE_CURRENT_LIST_DIR}/qw_test_main.cpp)
qw_tool_target(qw_kernel_test_main)
target_include_directories(qw_kernel_test_main PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(qw_kernel_test_main PUBLIC qw_kernel GTest::gtest)

# What fuzz targets share (the quiet kernel boot); qw_add_fuzz_target links it.
add_library(qw_kernel_fuzz_support INTERFACE)
target_include_directories(qw_kernel_fuzz_support INTERFACE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(qw_kernel_fuzz_support INTERFACE qw_kernel)
