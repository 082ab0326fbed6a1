# Tests of kr_containers: TArray, THashMap, reference counting, Murmur3, TCallbackChain.
if(TARGET qw_kernel_test_main)
  set(_qw_containers_main qw_kernel_test_main)
else()
  set(_qw_containers_main GTest::gtest_main)
endif()
qw_add_test(test_kr_containers
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_array.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_small_array.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_hashmap.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_refcounter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_murmur3.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_callback_chain.cpp
  LIBS qw_kernel ${_qw_containers_main}
  LABELS tsan)
# The failing allocator lives with the shared test helpers (other libraries' tests use it).
target_include_directories(test_kr_containers PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../common)
