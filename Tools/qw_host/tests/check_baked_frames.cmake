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
#
# The source's play writes nothing beside the source: the files named like it
# and its folder of resources (with PACK, the whole pack) are as they were.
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
# What the source's play may not change, each file with its digest.
function(qw_source_files out)
  if(PACK)
    file(GLOB_RECURSE entries LIST_DIRECTORIES true "${OUT}/pack/*")
  else()
    file(GLOB_RECURSE entries LIST_DIRECTORIES true "${source_dir}/${source_name}.*" "${source_dir}/${source_name}/*")
  endif()
  set(listing "")
  foreach(entry IN LISTS entries)
    if(IS_DIRECTORY "${entry}")
      list(APPEND listing "${entry}/")
    else()
      file(MD5 "${entry}" digest)
      list(APPEND listing "${entry}=${digest}")
    endif()
  endforeach()
  list(SORT listing)
  set(${out} "${listing}" PARENT_SCOPE)
endfunction()
qw_source_files(before)
qw_host_quiet_run(--play ${SOURCE} --out ${OUT}/source --frames ${FRAMES})
qw_source_files(after)
if(NOT before STREQUAL after)
  message(FATAL_ERROR "the play of ${SOURCE} changed the files beside it:\nbefore: ${before}\nafter: ${after}")
endif()
foreach(bake default keep)
  set(extra "")
  if(bake STREQUAL "keep")
    set(extra --keep-source)
  endif()
  qw_host_quiet_run(--bake ${SOURCE} --out ${bake_prefix}${bake}.qwb ${extra})
  qw_host_quiet_run(--play ${bake_prefix}${bake}.qwb --out ${OUT}/${bake} --frames ${FRAMES})
  qw_same_frames("${OUT}/source" "${OUT}/${bake}" ${FRAMES} "in the ${bake} bake from the source's")
endforeach()
