# Shapes: the interface and base routines, the analytic leaves, the mesh
# shape and the mesh collection, the sine and cosine arrays.
qw_add_test(test_ge_shapes
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_shape_base.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_shape_box.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_shape_cylinder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_shape_cone.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_shape_sphere.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_shape_ellipsoid.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_shape_capsule.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_shape_mesh.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_shape_mesh_collection.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_simd_sincos.cpp
  LIBS qw_revududuzu qw_kernel_test_main)
target_include_directories(test_ge_shapes PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../common)
