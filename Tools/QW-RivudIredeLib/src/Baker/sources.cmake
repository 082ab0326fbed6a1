# The asset baker: bake log, configurations and command lines, the oven
# interface and the road, the cookery, the copy, font and object-file ovens,
# the effect configurations and compiler switches, the effect oven with its
# attribute export and standalone source, the editor's bake set-up, the
# meshes an effect names baked with it, and runtime start-up, the class
# registration.
target_sources(qw_rivudirede PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/RivudIrede_BakeLog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RivudIrede_BakeConfig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RivudIrede_CommandLine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RivudIrede_BakeRoad.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RivudIrede_Cookery.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RivudIrede_Oven_StraightCopy.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RivudIrede_Oven_Font.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RivudIrede_FontMetricsText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RivudIrede_ObjectFiles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RivudIrede_Oven_HBO.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RivudIrede_BakeConfig_Particle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RivudIrede_CompilerSwitches.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RivudIrede_AttributeExport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RivudIrede_StandaloneSource.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RivudIrede_Oven_Particle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RivudIrede_EditorBake.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RivudIrede_EditorMeshBake.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RivudIrede_EditorRuntime.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RivudIrede_Classes.cpp)
