# The library's cached resources and their handlers: font metrics, simulation
# caches and vector fields, each with its reader.
target_sources(qw_particles PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ps_font_metrics_resource.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ps_simcache.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ps_resource_vector_field.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ps_resource_vector_field_frame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ps_resource_vector_field_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ps_resource_handlers.cpp)
