# The point sampler: set-up and dispatch, the per-texel path, the generic and
# AVX2 kernel sets (the AVX2 unit compiles its functions for AVX2 through
# target attributes, never with a global flag) and the luminance expansion.
target_sources(qw_imaging PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/im_sampler_point.cpp
  ${CMAKE_CURRENT_LIST_DIR}/im_sampler_texel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/im_sampler_kernels_generic.cpp
  ${CMAKE_CURRENT_LIST_DIR}/im_sampler_kernels_avx2.cpp
  ${CMAKE_CURRENT_LIST_DIR}/im_sampler_expand.cpp)
# The bilinear sampler: its dispatch and entries, and its kernels (the
# AVX-F16C unit compiles its functions for AVX and F16C by a target region).
target_sources(qw_imaging PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/im_sampler_linear.cpp
  ${CMAKE_CURRENT_LIST_DIR}/im_sampler_linear_kernels_generic.cpp
  ${CMAKE_CURRENT_LIST_DIR}/im_sampler_linear_kernels_f16c.cpp)
