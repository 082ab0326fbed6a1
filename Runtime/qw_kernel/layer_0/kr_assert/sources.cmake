# Sources of kr_assert: the dispatcher, the console handlers, the ignored-site list and the asserts module.
target_sources(qw_kernel PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/kr_assert.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kr_assert_console.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kr_assert_ignored_sites.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kr_assert_module.cpp)
