# Sources of kr_fastlz: the FastLZ block codec. A system FastLZ library, which
# has the same C interface, may replace it.
option(QW_SYSTEM_FASTLZ "Link the system's FastLZ library instead of the kernel's own codec" OFF)
if(QW_SYSTEM_FASTLZ)
  find_library(QW_FASTLZ_LIBRARY fastlz REQUIRED)
  target_link_libraries(qw_kernel PUBLIC ${QW_FASTLZ_LIBRARY})
else()
  target_sources(qw_kernel PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/kr_fastlz.cpp)
endif()
