# Renderer declarations and the render side's renderer data.
target_sources(qw_particles PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/renderer_data.cpp
  ${CMAKE_CURRENT_LIST_DIR}/renderer_declaration.cpp)
