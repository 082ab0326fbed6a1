# The texture trimmer: atlas frame outlines and their reduction.
target_sources(qw_rivudirede PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/RivudIrede_TrimmerHull.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RivudIrede_TextureTrimmer.cpp)
