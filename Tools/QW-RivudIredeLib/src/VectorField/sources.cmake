# The vector-field oven: its configuration, the FGA reader and the ".qwvf"
# writer.
target_sources(qw_rivudirede PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/RivudIrede_Oven_VectorField.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RivudIrede_FGAReader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RivudIrede_VectorFieldWriter.cpp)
