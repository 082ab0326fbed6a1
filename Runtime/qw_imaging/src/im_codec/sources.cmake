# The "im_codec" plug-in handler, the codec interface and what the file
# codecs share.
target_sources(qw_imaging PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/im_codec_handler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/im_codec_support.cpp)
