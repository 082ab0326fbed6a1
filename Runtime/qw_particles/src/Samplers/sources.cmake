# Sampler data: the resource-descriptor base, the sampler-data node base with
# its default samplers and compiler helpers, and per kind its resource
# descriptor, its node and (in CPU/) its CPU sampler. Kinds add their own
# files to their list below.
target_sources(qw_particles PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/resource_desc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resource_desc_kinds.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sampler_kinds.cpp
  ${CMAKE_CURRENT_LIST_DIR}/samplers_node.cpp
  ${CMAKE_CURRENT_LIST_DIR}/samplers_default.cpp
  ${CMAKE_CURRENT_LIST_DIR}/samplers_symbols.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/sampler_cpu.cpp)

# Curve and double curve.
target_sources(qw_particles PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/resource_desc_curve.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resource_desc_curve_edit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resource_desc_curve_derived.cpp
  ${CMAKE_CURRENT_LIST_DIR}/samplers_curve_descriptor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resource_desc_double_curve.cpp
  ${CMAKE_CURRENT_LIST_DIR}/samplers_curve.cpp
  ${CMAKE_CURRENT_LIST_DIR}/samplers_curve_cdf.cpp
  ${CMAKE_CURRENT_LIST_DIR}/samplers_double_curve.cpp
  ${CMAKE_CURRENT_LIST_DIR}/samplers_curve_script.cpp
  ${CMAKE_CURRENT_LIST_DIR}/samplers_curve_hooks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/sampler_cpu_curve.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/sampler_cpu_curve_descriptor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/sampler_cpu_curve_entries.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/sampler_cpu_double_curve.cpp)

# Shape.
target_sources(qw_particles PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/resource_desc_shape.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resource_desc_shape_build.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resource_desc_shape_rules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/samplers_shape.cpp
  ${CMAKE_CURRENT_LIST_DIR}/samplers_shape_helpers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/samplers_shape_script.cpp
  ${CMAKE_CURRENT_LIST_DIR}/samplers_shape_hooks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/sampler_cpu_shape.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/sampler_cpu_shape_queries.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/sampler_cpu_shape_rays.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/sampler_cpu_shape_sampling.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/sampler_cpu_shape_attributes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/sampler_cpu_shape_functions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/sampler_cpu_shape_functions_global.cpp)

# Image.
target_sources(qw_particles PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/resource_desc_image.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resource_desc_image_rebuild.cpp
  ${CMAKE_CURRENT_LIST_DIR}/samplers_image.cpp
  ${CMAKE_CURRENT_LIST_DIR}/samplers_image_descriptor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/samplers_image_node.cpp
  ${CMAKE_CURRENT_LIST_DIR}/samplers_image_script.cpp
  ${CMAKE_CURRENT_LIST_DIR}/samplers_image_hooks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/samplers_image_texel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/samplers_script_decl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/samplers_type_ids.cpp
  ${CMAKE_CURRENT_LIST_DIR}/samplers_node_checks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/sampler_cpu_image.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/sampler_cpu_image.impl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/sampler_cpu_image_texels_avx2.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/sampler_cpu_image_texels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/sampler_cpu_image_coords.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/sampler_cpu_image_density.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/sampler_cpu_image_entries.cpp)

# Image atlas.
target_sources(qw_particles PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/resource_desc_image_atlas.cpp
  ${CMAKE_CURRENT_LIST_DIR}/samplers_image_atlas.cpp
  ${CMAKE_CURRENT_LIST_DIR}/samplers_image_atlas_node.cpp
  ${CMAKE_CURRENT_LIST_DIR}/samplers_image_atlas_script.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/sampler_cpu_texture_atlas.cpp)

# Grid.
target_sources(qw_particles PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/resource_desc_grid.cpp
  ${CMAKE_CURRENT_LIST_DIR}/samplers_grid.cpp
  ${CMAKE_CURRENT_LIST_DIR}/samplers_grid_node.cpp
  ${CMAKE_CURRENT_LIST_DIR}/samplers_grid_script.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/sampler_cpu_grid.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/sampler_cpu_grid_cells.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/sampler_cpu_grid_reduce.cpp)

# Anim track.
target_sources(qw_particles PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/resource_desc_animtrack.cpp
  ${CMAKE_CURRENT_LIST_DIR}/samplers_animtrack.cpp
  ${CMAKE_CURRENT_LIST_DIR}/samplers_animtrack_descriptor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/sampler_cpu_animtrack.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/sampler_cpu_animtrack_sampling.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/sampler_cpu_animtrack_entries.cpp)

# Audio.
target_sources(qw_particles PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/resource_desc_audio.cpp
  ${CMAKE_CURRENT_LIST_DIR}/samplers_audio.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/sampler_cpu_spectrum.cpp)

# Event stream.
target_sources(qw_particles PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/resource_desc_event_stream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resource_desc_event_stream_payload.cpp
  ${CMAKE_CURRENT_LIST_DIR}/samplers_event_stream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/sampler_cpu_event_stream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/sampler_cpu_event_stream_inline.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/sampler_cpu_event_stream_external.cpp)

# Text.
target_sources(qw_particles PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/resource_desc_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/samplers_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/samplers_text_layout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/sampler_cpu_text.cpp)

# Vector field.
target_sources(qw_particles PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/resource_desc_vectorfield.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resource_desc_vectorfield_noise.cpp
  ${CMAKE_CURRENT_LIST_DIR}/samplers_vectorfield_grid.cpp
  ${CMAKE_CURRENT_LIST_DIR}/samplers_vectorfield.cpp
  ${CMAKE_CURRENT_LIST_DIR}/samplers_vectorfield_bound.cpp
  ${CMAKE_CURRENT_LIST_DIR}/samplers_vectorfield_kernels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/samplers_vectorfield_kernels_f16c.cpp
  ${CMAKE_CURRENT_LIST_DIR}/samplers_vectorfield_kernels_avx2.cpp
  ${CMAKE_CURRENT_LIST_DIR}/samplers_vectorfield_dispatch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/samplers_vectorfield_noise.cpp
  ${CMAKE_CURRENT_LIST_DIR}/samplers_vectorfield_procedural.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/sampler_cpu_turbulence.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/sampler_cpu_turbulence_entries.cpp)
