# Mesh resources, the resource handler and module, mesh import.
qw_add_test(test_ge_mesh_resource
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_mesh_resource.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_mesh_resource_handler.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_mesh_import.cpp
  LIBS qw_revududuzu qw_kernel_test_main
  LABELS tsan)
target_include_directories(test_ge_mesh_resource PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../common ${CMAKE_CURRENT_LIST_DIR}/../ge_mesh_file)
