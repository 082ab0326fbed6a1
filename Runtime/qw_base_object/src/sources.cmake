target_sources(qw_base_object PRIVATE
  src/hbo_types.cpp
  src/hbo_value_ops.cpp
  src/hbo_field_definition.cpp
  src/hbo_class_definition.cpp
  src/hbo_handler.cpp
  src/hbo_declaration_scope.cpp
  src/hbo_base_object.cpp
  src/hbo_graph_walks.cpp
  src/hbo_set_field.cpp
  src/hbo_context.cpp
  src/hbo_file.cpp
  src/hbo_file_registry.cpp
  src/hbo_linking.cpp
  src/hbo_unload.cpp
  src/hbo_serializer.cpp
  src/hbo_statistics.cpp
  src/hbo_module.cpp)
