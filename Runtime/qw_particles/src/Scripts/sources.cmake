# Script built-ins: the sampler declarations.
target_sources(qw_particles PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/scripts_samplers/declare_samplers.cpp)
# Script built-ins: the random functions.
target_sources(qw_particles PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/scripts_curve_constant.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scripts_random/random_declare.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scripts_random/random_hooks_madd.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scripts_random/random_hooks_rand.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scripts_random/random_hooks_vrand.cpp)
# Script built-ins: the declaration model.
target_sources(qw_particles PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/scripts_model/scripts_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scripts_model/scripts_listing.cpp)
# Script built-ins: the transform functions.
target_sources(qw_particles PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/scripts_transforms/transforms_declare.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scripts_transforms/transforms_hooks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scripts_transforms/transforms_tables.cpp)
# Script built-ins: the scene, sim (with sim.wave), self and view groups.
target_sources(qw_particles PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/scripts_builtins/builtins_decl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scripts_scene/scene_declare.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scripts_scene/scene_frame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scripts_scene/scene_orientation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scripts_scene/scene_queries.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scripts_sim/sim_builtins.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scripts_sim/sim_wave_declare.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scripts_sim/sim_wave_hooks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scripts_self/self_builtins.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scripts_view/view_builtins.cpp)
# Script built-ins: constants, debug, effect and evaluation-rate groups.
target_sources(qw_particles PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/scripts_constants/declare_constants.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scripts_debug/declare_debug.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scripts_debug/debug_hooks.cpp)
target_sources(qw_particles PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/scripts_effect/declare_effect.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scripts_eval/declare_eval.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scripts_boot.cpp)
# Script built-ins: the event functions.
target_sources(qw_particles PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/scripts_events/events_declare.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scripts_events/events_hooks.cpp)
# Script built-ins: the spatial-layer functions.
target_sources(qw_particles PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/scripts_spatial/spatial_declare.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scripts_spatial/spatial_hooks.cpp)
# Script built-ins: the maths functions, their syntax-tree expansions and IR hooks.
target_sources(qw_particles PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/scripts_maths/maths_ir_util.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scripts_maths/maths_ir_folds.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scripts_maths/maths_ir_rewrites.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scripts_maths/maths_ir_bits.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scripts_maths/maths_ir_ranges.cpp)
target_sources(qw_particles PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/scripts_maths/maths_declarations.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scripts_maths/maths_expanders.cpp)
# CPU script functions: the registry's tables and call stubs, the random functions.
target_sources(qw_particles PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CPU/scripts_cpu_builder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/scripts_cpu_compiler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/scripts_cpu_debug_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/scripts_cpu_evaluators.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/scripts_cpu_evaluators_eval.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/scripts_cpu_events_kick.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/scripts_cpu_events_payload_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/scripts_cpu_events_records.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/scripts_cpu_events_source.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/scripts_cpu_events_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/scripts_cpu_maths_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/scripts_cpu_maths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/scripts_cpu_maths_colour.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/scripts_cpu_maths_noise.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/scripts_cpu_maths_impl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/scripts_cpu_rand.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/scripts_cpu_rand_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/scripts_cpu_scene_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/scripts_cpu_self.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/scripts_cpu_sim.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/scripts_cpu_sim_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/scripts_cpu_sim_wave.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/scripts_cpu_spatial_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/scripts_cpu_xform_table.cpp)
# CPU script functions: the debug and effect functions.
target_sources(qw_particles PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CPU/scripts_cpu_debug.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/scripts_cpu_effect.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/scripts_cpu_effect_kernels.cpp)
# CPU transform functions and their time derivatives.
target_sources(qw_particles PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CPU/scripts_cpu_xform.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/scripts_cpu_xform_context.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/scripts_cpu_xform_dt.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/scripts_cpu_xform_kernels.cpp)
# CPU script functions: the scene and view functions.
target_sources(qw_particles PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CPU/scripts_cpu_scene.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/scripts_cpu_scene_orientation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/scripts_cpu_view.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/scripts_cpu_view_queries.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/scripts_cpu_view_queries_avx.cpp)
# CPU script functions: the spatial layers' shared access and insertion.
target_sources(qw_particles PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CPU/scripts_cpu_spatial_layers_access.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/scripts_cpu_spatial_layers_insert.cpp)
# CPU script functions: the spatial layers' counting, neighbour and closest queries.
target_sources(qw_particles PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CPU/scripts_cpu_spatial_layers_count.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/scripts_cpu_spatial_layers_closest.cpp)
# CPU script functions: the spatial layers' aggregate and kernel queries.
target_sources(qw_particles PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CPU/scripts_cpu_spatial_layers_aggregate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/scripts_cpu_spatial_layers_kernel.cpp)
# CPU script functions: the event payload functions.
target_sources(qw_particles PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CPU/scripts_cpu_events_payload.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPU/scripts_cpu_events_payload_extract.cpp)
