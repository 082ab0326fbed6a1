# Compile and link options shared by every target of the project.
#
# Numbers must come out bit-exact between the scalar and the SIMD paths, so
# floating-point contraction is off and fast-math never appears. The baseline
# is plain x86-64 (SSE2); AVX/AVX2 code lives only in functions compiled with
# target attributes and chosen at run time from the CPU capabilities.

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

find_program(QW_CCACHE ccache)
if(QW_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${QW_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${QW_CCACHE})
endif()

set(QW_COMMON_FLAGS
  -Wall -Wextra -Wno-unused-parameter
  -ffp-contract=off
  -fno-fast-math
  -fno-omit-frame-pointer
  -march=x86-64 -mtune=generic
  -fno-strict-aliasing)

set(QW_SANITIZE_FLAGS "")
if(QW_SANITIZE STREQUAL "asan")
  set(QW_SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined)
elseif(QW_SANITIZE STREQUAL "tsan")
  set(QW_SANITIZE_FLAGS -fsanitize=thread)
elseif(NOT QW_SANITIZE STREQUAL "")
  message(FATAL_ERROR "QW_SANITIZE must be '', 'asan' or 'tsan'")
endif()
add_compile_options(${QW_SANITIZE_FLAGS})
add_link_options(${QW_SANITIZE_FLAGS})

# Options for the runtime libraries and the deliverables: no exceptions, no RTTI
# needed, failures are results.
function(qw_runtime_target tgt)
  target_compile_options(${tgt} PRIVATE ${QW_COMMON_FLAGS} -fno-exceptions)
  target_link_libraries(${tgt} PUBLIC qw_static_config)
endfunction()

# Options for tests, benchmarks and tools: same numerics, exceptions allowed
# (GoogleTest and Google Benchmark use them).
function(qw_tool_target tgt)
  target_compile_options(${tgt} PRIVATE ${QW_COMMON_FLAGS})
  target_link_libraries(${tgt} PRIVATE qw_static_config)
endfunction()

# A GoogleTest binary beside its library. Extra arguments are libraries.
# Tests carry the label of their library; LABELS may add more (e.g. "tsan").
function(qw_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  qw_tool_target(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock)
  gtest_discover_tests(${name} PROPERTIES LABELS "${ARG_LABELS}" DISCOVERY_TIMEOUT 60)
  # The discovery passes a list property on as separate words, so every label
  # after the first would be lost: a second script, read after the discovered
  # tests, sets the whole list on each of them.
  list(LENGTH ARG_LABELS label_count)
  if(label_count GREATER 1)
    set(labels_script "${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake")
    file(WRITE "${labels_script}"
      "foreach(test IN LISTS ${name}_TESTS)\n  set_tests_properties(\"\${test}\" PROPERTIES LABELS \"${ARG_LABELS}\")\nendforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${labels_script}")
  endif()
endfunction()

function(qw_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  qw_tool_target(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
