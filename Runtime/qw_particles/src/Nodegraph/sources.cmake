target_sources(qw_particles PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/nodegraph_types.cpp
  ${CMAKE_CURRENT_LIST_DIR}/nodegraph_pins.cpp
  ${CMAKE_CURRENT_LIST_DIR}/nodegraph_node.cpp
  ${CMAKE_CURRENT_LIST_DIR}/nodegraph_hash.cpp
  ${CMAKE_CURRENT_LIST_DIR}/nodegraph_graph.cpp
  ${CMAKE_CURRENT_LIST_DIR}/nodegraph_delete.cpp
  ${CMAKE_CURRENT_LIST_DIR}/nodegraph_consistency.cpp
  ${CMAKE_CURRENT_LIST_DIR}/nodegraph_template_export.cpp
  ${CMAKE_CURRENT_LIST_DIR}/nodegraph_template_export_fields.cpp
  ${CMAKE_CURRENT_LIST_DIR}/nodegraph_binding.cpp
  ${CMAKE_CURRENT_LIST_DIR}/nodegraph_build_options.cpp
  ${CMAKE_CURRENT_LIST_DIR}/nodegraph_build_records.cpp
  ${CMAKE_CURRENT_LIST_DIR}/nodegraph_static_nodes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/nodegraph_simple_nodes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/nodegraph_script.cpp
  ${CMAKE_CURRENT_LIST_DIR}/nodegraph_annotation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/nodegraph_library.cpp)
