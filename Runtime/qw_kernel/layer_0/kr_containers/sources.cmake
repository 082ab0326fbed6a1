# Sources of kr_containers: reference counting, the Murmur3 hasher and the
# containers module (TArray and THashMap are header-only).
target_sources(qw_kernel PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/kr_containers_module.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kr_refcounter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kr_hash_murmur3.cpp)
