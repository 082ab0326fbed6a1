# Reading bytecode back: the walker and the listing; the debug database.
target_sources(qw_compilerbackend_cpu_vm PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/cbvm_walker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cbvm_listing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cbvm_debug.cpp)
