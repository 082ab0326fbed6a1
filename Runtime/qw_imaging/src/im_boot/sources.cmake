# Library boot, the module and its lookup tables.
target_sources(qw_imaging PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/im_boot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/im_tables.cpp)
