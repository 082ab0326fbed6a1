# The colliders module.
target_sources(qw_revududuzu PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/colliders_module.cpp)
