# Particle storage in main memory: the page buffer pool, raw pages and pages,
# page streams, the storage with its merges, page orders and localized pages.
set(QW_PS_STORAGE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/MainMemory/storage_page_pool.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MainMemory/storage_pages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MainMemory/storage_stream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MainMemory/storage_main_memory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MainMemory/storage_merge.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MainMemory/storage_order.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MainMemory/storage_localization.cpp)
target_sources(qw_particles PRIVATE ${QW_PS_STORAGE_SOURCES})
# Update tasks run these on worker threads, which give a call 8 KiB of stack:
# the default build refuses larger frames (the sanitizer builds inflate them).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND QW_SANITIZE STREQUAL "")
  set_source_files_properties(${QW_PS_STORAGE_SOURCES} PROPERTIES COMPILE_OPTIONS "-Werror=frame-larger-than=8192")
endif()
# The spatial layers' storage and its proximity database.
target_sources(qw_particles PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/MainMemory/storage_spatial_main_memory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MainMemory/spatial_proximity_database.cpp)
