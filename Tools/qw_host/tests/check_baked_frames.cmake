# Plays SOURCE for FRAMES frames, bakes it with qw_host --bake (the editor's
# configuration, then with --keep-source), plays each bake the same way into
# OUT, and fails unless every frame of each bake is byte for byte the
# source's, and no run warns. A folder named like SOURCE beside it holds the
# files its layers load when played: it is copied beside the bakes, as an
# export puts a bake's dependencies beside it.
#
# With PACK (a source pack: its FlarewispProject.qwproj and its root) and
# EFFECT (the effect's path below PACK) in place of SOURCE, the pack is copied
# into OUT/pack and the effect played and baked there, under its project:
# the bakes, OUT/pack/<EFFECT without extension>_default.qwb and _keep.qwb,
# lie in the pack, where a runtime under the pack loads them, and stay for
# the checks that load them elsewhere.
include(${CMAKE_CURRENT_LIST_DIR}/same_frames.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/quiet_run.cmake)
file(REMOVE_RECURSE "${OUT}")
if(PACK)
  file(MAKE_DIRECTORY "${OUT}/pack")
  file(COPY "${PACK}/" DESTINATION "${OUT}/pack")
  set(SOURCE "${OUT}/pack/${EFFECT}")
  string(REGEX REPLACE "\\.[^./]*$" "_" bake_prefix "${OUT}/pack/${EFFECT}")
else()
  get_filename_component(source_dir "${SOURCE}" DIRECTORY)
  get_filename_component(source_name "${SOURCE}" NAME_WE)
  if(IS_DIRECTORY "${source_dir}/${source_name}")
    file(COPY "${source_dir}/${source_name}" DESTINATION "${OUT}")
  endif()
  set(bake_prefix "${OUT}/")
endif()
qw_host_quiet_run(--play ${SOURCE} --out ${OUT}/source --frames ${FRAMES})
foreach(bake default keep)
  set(extra "")
  if(bake STREQUAL "keep")
    set(extra --keep-source)
  endif()
  qw_host_quiet_run(--bake ${SOURCE} --out ${bake_prefix}${bake}.qwb ${extra})
  qw_host_quiet_run(--play ${bake_prefix}${bake}.qwb --out ${OUT}/${bake} --frames ${FRAMES})
  qw_same_frames("${OUT}/source" "${OUT}/${bake}" ${FRAMES} "in the ${bake} bake from the source's")
endforeach()
