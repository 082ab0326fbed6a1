# Simulation interfaces: the definitions hosts register, their mapper, the
# binding checks against interface graphs and the generated functions.
target_sources(qw_particles PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/simulation_interface_definition.cpp
  ${CMAKE_CURRENT_LIST_DIR}/simulation_interface_mapper.cpp
  ${CMAKE_CURRENT_LIST_DIR}/simulation_interface_binding.cpp
  ${CMAKE_CURRENT_LIST_DIR}/simulation_interface_functions.cpp)
