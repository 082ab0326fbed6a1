# The texture ovens: the texture and lookup configurations with the codec and
# pixel-format choices, the export preparation (atlas, mip chains, density
# lookups), the texture oven and the atlas oven.
target_sources(qw_rivudirede PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/RivudIrede_BakeConfig_Texture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RivudIrede_TextureFormats.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RivudIrede_TextureMips.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RivudIrede_TextureExport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RivudIrede_Oven_Texture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RivudIrede_Oven_TextureAtlas.cpp)
