target_sources(qw_particles PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/samplers_script_decl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/samplers_image_script.cpp
  ${CMAKE_CURRENT_LIST_DIR}/samplers_image_hooks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/samplers_image_texel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/samplers_grid_script.cpp
  ${CMAKE_CURRENT_LIST_DIR}/samplers_image_atlas_script.cpp
  ${CMAKE_CURRENT_LIST_DIR}/samplers_pending.cpp)
