# Project settings: the settings root, the section base and the eleven sections,
# and the scene parameters hosts hand to their medium collections.
target_sources(qw_particles PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ps_project_settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ps_project_settings_base.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ps_project_scene_parameters.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ps_project_settings_constants.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ps_project_settings_scene.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ps_project_settings_sections.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ps_project_settings_general.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ps_project_settings_assets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ps_project_settings_baking.cpp)
