# Skeletons: bones, bind matrices, frame conversion, the mesh-file chunk.
target_sources(qw_revududuzu PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/skeleton.cpp
  ${CMAKE_CURRENT_LIST_DIR}/skeleton_stream.cpp)
