# Fuzzing of the readers of outside input (atlas text, skeleton chunks).
# corpus/ holds the seeds: atlas files in the baker's layout and a skeleton
# chunk with a heap child list; the deterministic driver mutates them too.
qw_add_fuzz_target(fuzz_ge_atlas_skeleton
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_atlas_skeleton.cpp
  LIBS qw_revududuzu
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus
  DRIVER_ARGS ${CMAKE_CURRENT_LIST_DIR}/corpus)

# Stored sampling structures (UV lookup nodes, alias tables) adopted and then used.
qw_add_fuzz_target(fuzz_ge_sampling_structs
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_sampling_structs.cpp
  LIBS qw_revududuzu
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus_sampling
  DRIVER_ARGS ${CMAKE_CURRENT_LIST_DIR}/corpus_sampling)

# Stored kd-tree arrays adopted by a tree and walked by every query.
qw_add_fuzz_target(fuzz_ge_kdtree
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_kdtree.cpp
  LIBS qw_revududuzu
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus_kdtree)

# Skeletal animation files loaded through the object model, then bound and
# sampled into skeleton poses by a player and by instances on a timeline.
qw_add_fuzz_target(fuzz_ge_animation
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_animation.cpp
  LIBS qw_revududuzu
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus_animation
  DRIVER_ARGS ${CMAKE_CURRENT_LIST_DIR}/corpus_animation)
target_include_directories(fuzz_ge_animation PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../ge_animation ${CMAKE_CURRENT_LIST_DIR}/../ge_skeleton)
# Baked mesh files read whole, then written back; seeds are files the writer
# made (every sub-chunk, FastLZ kd-tree, stored forms, a user frame).
qw_add_fuzz_target(fuzz_ruvo_reader
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_ruvo_reader.cpp
  LIBS qw_revududuzu
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus_ruvo
  DRIVER_ARGS ${CMAKE_CURRENT_LIST_DIR}/corpus_ruvo)
