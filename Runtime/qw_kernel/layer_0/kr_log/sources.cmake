# Sources of kr_log: the logging front, the class table, the default logger,
# the console listener and the logging module.
target_sources(qw_kernel PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/kr_log.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kr_log_classes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kr_base_logger.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kr_log_listener_debug.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kr_log_module.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kr_log_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kr_message_stream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kr_perf_monitor.cpp)
