# Rectangle lists: atlas text and grids, the atlas resource handler and the
# rectangle-list module.
target_sources(qw_revududuzu PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/rectangle_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rectangle_list_handler.cpp)
