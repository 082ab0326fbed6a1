# Shapes: the shape interface, the analytic leaves, the mesh shape, the mesh
# collection and the sine/cosine arrays.
target_sources(qw_revududuzu PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/shapes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shapes_box.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shapes_box_raytrace.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shapes_box_scripts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shapes_cylinder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shapes_cylinder_queries.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shapes_cone.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shapes_cone_queries.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shapes_sphere.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shapes_sphere_queries.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shapes_ellipsoid.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shapes_capsule.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shapes_capsule_sampling.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shapes_capsule_raytrace.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shapes_mesh.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shapes_mesh_sampling.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shapes_mesh_queries.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shapes_collection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shapes_collection_sampling.cpp
  ${CMAKE_CURRENT_LIST_DIR}/simd_sincos.cpp)
