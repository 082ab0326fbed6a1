# Skeleton poses, skeletal animation, timeline tracks and animation instances.
qw_add_test(test_ge_animation
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_timeline.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_skeleton_state.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_skeleton_animation.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_animation_instance.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_animation_track.cpp
  LIBS qw_revududuzu qw_kernel_test_main
)
target_include_directories(test_ge_animation PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../common ${CMAKE_CURRENT_LIST_DIR}/../ge_skeleton)
