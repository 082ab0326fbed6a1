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

if(QW_WERROR)
  list(APPEND QW_COMMON_FLAGS -Werror)
endif()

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

# Fuzzing (QW_FUZZ, clang only): every runtime library is instrumented for
# libFuzzer's coverage so that a fuzz target sees the library code it drives,
# not only its own; the fuzz targets themselves link libFuzzer's main.
if(QW_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "QW_FUZZ needs clang (libFuzzer)")
  endif()
  set(QW_FUZZ_RUNTIME_FLAGS -fsanitize=fuzzer-no-link)
else()
  set(QW_FUZZ_RUNTIME_FLAGS "")
endif()

# Options for the runtime libraries and the deliverables: no exceptions,
# failures are results; no RTTI either, as runtime code never casts
# dynamically nor asks for type names. A library whose tests cast its objects
# dynamically, or derive test classes from its classes, keeps its type
# information: qw_runtime_target(<target> RTTI).
function(qw_runtime_target tgt)
  cmake_parse_arguments(ARG "RTTI" "" "" ${ARGN})
  set(rtti -fno-rtti)
  if(ARG_RTTI)
    set(rtti "")
  endif()
  target_compile_options(${tgt} PRIVATE ${QW_COMMON_FLAGS} -fno-exceptions ${rtti} ${QW_FUZZ_RUNTIME_FLAGS})
  target_link_libraries(${tgt} PUBLIC qw_static_config)
endfunction()

# Options for tests, benchmarks and tools: same numerics, exceptions allowed
# (GoogleTest and Google Benchmark use them), no RTTI (a test class deriving
# from a class of a library built without it cannot have any) unless asked
# for: qw_tool_target(<target> RTTI), for tests that cast kernel objects
# dynamically.
function(qw_tool_target tgt)
  cmake_parse_arguments(ARG "RTTI" "" "" ${ARGN})
  set(rtti -fno-rtti)
  if(ARG_RTTI)
    set(rtti "")
  endif()
  target_compile_options(${tgt} PRIVATE ${QW_COMMON_FLAGS} ${rtti})
  target_link_libraries(${tgt} PRIVATE qw_static_config)
endfunction()

# A GoogleTest binary beside its library. Extra arguments are libraries.
# Tests carry the label of their library; LABELS may add more (e.g. "tsan").
# RTTI keeps the type information (for dynamic casts of kernel objects).
function(qw_add_test name)
  cmake_parse_arguments(ARG "RTTI" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_RTTI)
    qw_tool_target(${name} RTTI)
  else()
    qw_tool_target(${name})
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock)
  gtest_discover_tests(${name} PROPERTIES LABELS "${ARG_LABELS}" DISCOVERY_TIMEOUT 60)
endfunction()

function(qw_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  qw_tool_target(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# A fuzz target over outside input, labelled "fuzz":
#   qw_add_fuzz_target(fuzz_kr_block_reader
#     SOURCES fuzz_block_reader.cpp LIBS qw_kernel CORPUS corpus/block_reader)
# The source defines LLVMFuzzerTestOneInput (and may define
# LLVMFuzzerInitialize) and, unless QW_LIBFUZZER is defined, a main() that
# drives it deterministically. With QW_FUZZ (the fuzz preset) the target is
# linked with libFuzzer and ctest runs it from its seed corpus (CORPUS, a
# folder of valid inputs in the source tree, only read) for RUNS inputs
# (default 20000); new inputs go to a folder of the build tree. Otherwise ctest
# runs the deterministic driver. scripts/fuzz.sh runs the targets for longer.
function(qw_add_fuzz_target name)
  cmake_parse_arguments(ARG "" "CORPUS;RUNS" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_RUNS)
    set(ARG_RUNS 20000)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  qw_tool_target(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  if(QW_FUZZ)
    if(NOT ARG_CORPUS)
      message(FATAL_ERROR "qw_add_fuzz_target(${name}): a seed CORPUS folder is needed")
    endif()
    get_filename_component(corpus ${ARG_CORPUS} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_LIST_DIR})
    set(found ${CMAKE_CURRENT_BINARY_DIR}/${name}.corpus)
    file(MAKE_DIRECTORY ${found})
    target_compile_definitions(${name} PRIVATE QW_LIBFUZZER=1)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    add_test(NAME ${name} COMMAND ${name} -runs=${ARG_RUNS} -seed=1 -max_total_time=50 -print_final_stats=1 ${found} ${corpus})
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "fuzz")
endfunction()
