# The texture generators: the base with its generation road, and the
# constant, bone-animation, font, atlas and graph kinds; the graph
# generators' shared evaluation; the vector-field generators: the base, the
# constant and the graph kinds.
target_sources(qw_rivudirede PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/RivudIrede_AssetGeneratorTexture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RivudIrede_AssetGeneratorTexture_Constant.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RivudIrede_AssetGeneratorTexture_BAT.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RivudIrede_AssetGeneratorTexture_Font.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RivudIrede_AssetGeneratorTexture_Atlas.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RivudIrede_GraphGenerator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RivudIrede_AssetGeneratorTexture_Graph.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RivudIrede_AssetGeneratorVectorField.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RivudIrede_AssetGeneratorVectorField_Constant.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RivudIrede_AssetGeneratorVectorField_Graph.cpp)
