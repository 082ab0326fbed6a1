# Downsampling: the 2x2 box kernels and the downsampler.
qw_add_test(test_im_downsample
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_im_downsample_box.cpp ${CMAKE_CURRENT_LIST_DIR}/test_im_downsample.cpp
  LIBS qw_imaging_test_support qw_kernel_test_main
  LABELS)
