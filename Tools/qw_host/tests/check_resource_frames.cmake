# Plays SAMPLE, whose layers name their resources by paths relative to its
# folder (RESOURCES, the sample's own folder beside it, and MATERIAL), from
# the working folder OUT/cwd, and fails unless:
# - the play warns of nothing (every resource loaded);
# - a copy of the whole pack played from elsewhere gives the same frames;
# - each copy without one of the resource files logs the failed load of that
#   file and gives other frames (so each file was read and used).
include(${CMAKE_CURRENT_LIST_DIR}/environment_notices.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/same_frames.cmake)

function(play effect into log_var)
  execute_process(COMMAND ${PROGRAM} --play ${effect} --out ${into} --frames 1
                  WORKING_DIRECTORY "${OUT}/cwd" RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE out TIMEOUT 120)
  if(NOT code STREQUAL "0")
    message(FATAL_ERROR "qw_host --play ${effect} exited with ${code}:\n${out}")
  endif()
  qw_host_drop_environment_notices(out)
  set(${log_var} "${out}" PARENT_SCOPE)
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
if(count LESS 3)
  message(FATAL_ERROR "${RESOURCES} holds ${count} files, expected an atlas, a vector field and a font")
endif()
foreach(file IN LISTS files)
  make_pack("${OUT}/without_${file}" "${file}")
  play("${OUT}/without_${file}/${sample}" "${OUT}/without_${file}_frames" log)
  if(NOT log MATCHES "Failed loading [a-z-]+ resource \"[^\"]*/${file}\"")
    message(FATAL_ERROR "without ${file}, no failed load of it was logged:\n${log}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${OUT}/in_place/frame_0000.png" "${OUT}/without_${file}_frames/frame_0000.png"
                  RESULT_VARIABLE differ)
  if(differ EQUAL 0)
    message(FATAL_ERROR "the frame without ${file} is the frame with it: the sample does not use it")
  endif()
endforeach()
