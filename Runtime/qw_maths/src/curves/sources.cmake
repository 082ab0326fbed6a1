target_sources(qw_maths PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/maths_interpolators_template_f1.cpp
  ${CMAKE_CURRENT_LIST_DIR}/maths_interpolators_template_f2.cpp
  ${CMAKE_CURRENT_LIST_DIR}/maths_interpolators_template_f4.cpp
  ${CMAKE_CURRENT_LIST_DIR}/maths_interpolators_template_generic.cpp)
