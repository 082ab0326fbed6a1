# Sources of kr_vertex_decl: vertex declarations and the twenty standard layouts.
target_sources(qw_kernel PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/kr_vertex_declaration.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kr_vertex_declaration_layout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kr_vertex_declarations_standard.cpp)
