# Reading bytecode back: the walker and the listing.
target_sources(qw_compilerbackend_cpu_vm PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/cbvm_walker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cbvm_listing.cpp)
