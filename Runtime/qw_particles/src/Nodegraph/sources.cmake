target_sources(qw_particles PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/nodegraph_types.cpp
  ${CMAKE_CURRENT_LIST_DIR}/nodegraph_pins.cpp
  ${CMAKE_CURRENT_LIST_DIR}/nodegraph_node.cpp
  ${CMAKE_CURRENT_LIST_DIR}/nodegraph_hash.cpp
  ${CMAKE_CURRENT_LIST_DIR}/nodegraph_graph.cpp)
