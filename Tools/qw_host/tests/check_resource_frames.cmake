# Plays SAMPLE, whose layers name their resources by paths relative to its
# folder (RESOURCES, the sample's own folder beside it, holding at least
# FILES files, and MATERIAL), from the working folder OUT/cwd, and fails
# unless:
# - the play warns of nothing (every resource loaded);
# - a copy of the whole pack played from elsewhere gives the same frames;
# - each copy without one of the resource files fails its play (exit 1),
#   naming that file as one the effect samples that is not there, and so does
#   the play there of the bake made in the whole copy when the bake names the
#   file (so each file is read, and no play draws other frames than the
#   effect's).
include(${CMAKE_CURRENT_LIST_DIR}/environment_notices.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/same_frames.cmake)

function(run expected log_var)
  execute_process(COMMAND ${PROGRAM} ${ARGN}
                  WORKING_DIRECTORY "${OUT}/cwd" RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE out TIMEOUT 120)
  if(NOT code STREQUAL "${expected}")
    message(FATAL_ERROR "qw_host ${ARGN} exited with ${code}, not ${expected}:\n${out}")
  endif()
  qw_host_drop_environment_notices(out)
  set(${log_var} "${out}" PARENT_SCOPE)
endfunction()

function(play effect into log_var)
  run(0 log --play ${effect} --out ${into} --frames 1)
  set(${log_var} "${log}" PARENT_SCOPE)
endfunction()

# A pack of its own: the sample, its material and its resources but `skip`.
function(make_pack folder skip)
  file(MAKE_DIRECTORY "${folder}")
  file(COPY "${SAMPLE}" "${MATERIAL}" "${RESOURCES}" DESTINATION "${folder}")
  get_filename_component(resources "${RESOURCES}" NAME)
  if(skip)
    file(REMOVE "${folder}/${resources}/${skip}")
  endif()
endfunction()

file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}/cwd")
get_filename_component(sample "${SAMPLE}" NAME)

play("${SAMPLE}" "${OUT}/in_place" log)
if(log MATCHES "\\[(WARN|ERR.)\\]|qw_host: (warning|error)")
  message(FATAL_ERROR "playing ${SAMPLE} warned:\n${log}")
endif()

make_pack("${OUT}/copy" "")
play("${OUT}/copy/${sample}" "${OUT}/copy_frames" log)
qw_same_frames("${OUT}/in_place" "${OUT}/copy_frames" 1 "in the copied pack")

file(GLOB files RELATIVE "${RESOURCES}" "${RESOURCES}/*")
list(LENGTH files count)
if(count LESS FILES)
  message(FATAL_ERROR "${RESOURCES} holds ${count} files, expected ${FILES}")
endif()
get_filename_component(name "${SAMPLE}" NAME_WE)
run(0 log --bake "${OUT}/copy/${sample}" --out "${OUT}/copy/${name}.qwb")
get_filename_component(resources "${RESOURCES}" NAME)
foreach(file IN LISTS files)
  make_pack("${OUT}/without_${file}" "${file}")
  file(COPY "${OUT}/copy/${name}.qwb" DESTINATION "${OUT}/without_${file}")
  # A file the bake holds in itself (a vector field's cells) is not read by
  # the bake's play, which plays without it.
  file(STRINGS "${OUT}/copy/${name}.qwb" named REGEX "${resources}/${file}")
  set(plays ${sample})
  if(named)
    list(APPEND plays ${name}.qwb)
  else()
    run(0 log --play "${OUT}/without_${file}/${name}.qwb" --out "${OUT}/without_${file}_baked" --frames 1)
  endif()
  foreach(played IN LISTS plays)
    run(1 log --play "${OUT}/without_${file}/${played}" --out "${OUT}/without_${file}_frames" --frames 1)
    if(NOT log MATCHES "qw_host: error: the [a-z ]+ \"${resources}/${file}\" that \"[^\"]*/${played}\" samples does not load: no such file")
      message(FATAL_ERROR "without ${file}, the play of ${played} does not name it:\n${log}")
    endif()
    if(EXISTS "${OUT}/without_${file}_frames/frame_0000.png")
      message(FATAL_ERROR "without ${file}, the play of ${played} wrote a frame")
    endif()
  endforeach()
endforeach()
