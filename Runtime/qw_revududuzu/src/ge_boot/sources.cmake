# The library boot: the module table and the modules that only own a log class.
target_sources(qw_revududuzu PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/revududuzu_boot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/log_class_modules.cpp)
