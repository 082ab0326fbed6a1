# Tests of kr_mem. The allocator tests install their own system functions
# through the memory pre-init module, as a host does, so this binary drives
# that module itself instead of booting the whole kernel.
qw_add_test(test_kr_mem
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/mem_fake_system.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_mem_alloc.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_mem_fill.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_mem_misc.cpp
  LIBS qw_kernel GTest::gtest_main
  LABELS tsan)
