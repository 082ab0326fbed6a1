# Point sampler, its kernels, luminance expansion and constant-image detection.
qw_add_test(test_im_sampler
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_im_sampler.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_im_sampler_kernels.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_im_sampler_expand.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_im_image_properties.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_im_sampler_linear.cpp
  LIBS qw_imaging_test_support qw_kernel_test_main
  LABELS)

# Samplers read by eight threads while the CPU features flip.
qw_add_test(test_im_sampler_threads
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_im_sampler_threads.cpp
  LIBS qw_imaging_test_support qw_kernel_test_main
  LABELS tsan)
