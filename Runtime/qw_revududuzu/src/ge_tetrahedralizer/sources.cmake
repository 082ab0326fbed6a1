# Tetrahedralizer: the volume of a closed mesh as tetrahedra of its vertices
# (point insertion, edge recovery by flips, inside/outside classification).
target_sources(qw_revududuzu PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/tetrahedralizer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tetrahedralizer_insert.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tetrahedralizer_recover.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tetrahedralizer_classify.cpp)
