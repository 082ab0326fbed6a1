# The syntax tree: node base and class names, the context and its passes,
# and the node classes without children.
target_sources(qw_compiler PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ast_node_classes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ast_node.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ast_context.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ast_nodes_basic.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ast_nodes_markers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ast_local_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ast_scope.cpp)
