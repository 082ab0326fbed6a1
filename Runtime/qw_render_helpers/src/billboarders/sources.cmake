# Billboarders: the interface's base fills (indices and default texture
# coordinates, atlas texture coordinates, additional fields), the batch
# records, the factory and the quad position kernels.
target_sources(qw_render_helpers PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/rh_billboarding_batch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rh_billboarders_factory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rh_billboarders_kernels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rh_billboarders_billboards_standard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rh_billboarders_billboards_standard_atlas.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rh_billboarders_billboards_standard_fields.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rh_billboarders_billboards_axial_quad.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rh_billboarders_billboards_axial_capsule.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rh_billboarders_billboards_axial_capsule_fills.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rh_billboarders_billboards_axial_spheroidal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rh_billboarders_billboards_planar_quad.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rh_billboarders_billboards_screen_quad.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rh_billboarders_billboards_view_quad.cpp)
# Ribbon billboarders: the interface's records and factory, the fills shared
# by the families, the wide-line fills and position kernels, the multi-plane
# and tube fills, the input stage of the axis-oriented ribbons, the
# multi-plane and tube position kernels, and the ribbon sort keys.
target_sources(qw_render_helpers PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/rh_billboarders_ribbons_factory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rh_billboarders_ribbons_wide_lines.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rh_billboarders_ribbons_wide_lines_axis.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rh_billboarders_ribbons_wide_lines_axis_side.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rh_billboarders_ribbons_wide_lines_fills.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rh_billboarders_ribbons_block_fills.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rh_billboarders_ribbons_multi_plane.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rh_billboarders_ribbons_axis_stage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rh_billboarders_ribbons_multi_plane_axis.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rh_billboarders_ribbons_tube.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rh_billboarders_ribbons_tube_axis_3_to_5.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rh_billboarders_ribbons_tube_axis_6_to_8.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rh_billboarders_ribbons_tube_axis_stored.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rh_billboarders_ribbons_sort_keys.cpp)
