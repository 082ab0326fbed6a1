# Skeleton poses, skeletal animation, timeline tracks, animation instances,
# and animation tracks and clips.
target_sources(qw_revududuzu PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/timeline.cpp
  ${CMAKE_CURRENT_LIST_DIR}/skeleton_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/skeleton_animation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/skeleton_animation_instance.cpp
  ${CMAKE_CURRENT_LIST_DIR}/animation_track.cpp)
