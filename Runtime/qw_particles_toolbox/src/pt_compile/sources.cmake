# The disk bytecode cache: its folder and set-up, its files, the key and the
# command line, the compile through the cache, and the effect compiler
# that prepares the targets of a compile.
target_sources(qw_particles_toolbox PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/pt_cache_folder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pt_cache_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pt_cache_command.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pt_cache_compile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pt_effect_compiler.cpp)
