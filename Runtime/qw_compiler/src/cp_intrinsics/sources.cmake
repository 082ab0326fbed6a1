# The intrinsic signature table of native functions' derivatives and integrals.
target_sources(qw_compiler PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/intrinsic_signatures.cpp)
