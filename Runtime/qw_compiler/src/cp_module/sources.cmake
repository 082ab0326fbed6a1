# The compiler's process-wide side: back ends and their handler, the CPU
# binding table and cancel-flag references.
target_sources(qw_compiler PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/backend_handler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cpu_bindings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/flag_ref.cpp)
