# The "im_codec" plug-in handler and the codec interface.
target_sources(qw_imaging PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/im_codec_handler.cpp)
