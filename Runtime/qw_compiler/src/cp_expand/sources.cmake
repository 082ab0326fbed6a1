# Expansion of the intermediate operations: spawn duplicates, time
# derivatives and integrals.
target_sources(qw_compiler PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/cp_expansion.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cp_derivative.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cp_antiderivative.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cp_call_rules.cpp)
