# One source file per meta operation and instruction set; each area lists its
# own files in a sources.cmake beside them.
target_sources(qw_compilerbackend_cpu_vm PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/cbvm_compile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cbvm_compile_driver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cbvm_compile_bytecode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cbvm_compile_constants.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cbvm_compile_rewrite.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cbvm_compile_schedule.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cbvm_compile_storage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cbvm_compile_encode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cbvm_log.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cbvm_registers.cpp)
include(${CMAKE_CURRENT_LIST_DIR}/bytecode/sources.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/ops/sources.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/program/sources.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/debug/sources.cmake)
