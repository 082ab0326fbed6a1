# The mesh bake: the mesh bake configuration, the mesh oven, the geometry
# generators and the procedural source meshes they start from.
target_sources(qw_rivudirede PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/RivudIrede_ProceduralMesh.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RivudIrede_BakeConfig_Mesh.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RivudIrede_AssetGeneratorGeometry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RivudIrede_AssetGeneratorGeometry_Graph.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RivudIrede_Oven_Mesh.cpp)
