# Renderer data: the render side's copy of a layer's renderers.
target_sources(qw_particles PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/renderer_data.cpp)
