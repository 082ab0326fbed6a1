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

# Runtime code never casts dynamically nor asks for type names (the layering
# check rejects dynamic_cast and typeid outside tests), so builds without
# tests, the deliverables' builds, drop RTTI. Test builds keep it: some tests
# cast kernel objects dynamically, and one program must not mix the two modes
# (a class's vtable emitted both ways breaks dynamic casts and UBSan's vptr
# check).
if(QW_RTTI)
  set(QW_RTTI_FLAGS "")
else()
  set(QW_RTTI_FLAGS -fno-rtti)
endif()
list(APPEND QW_COMMON_FLAGS ${QW_RTTI_FLAGS})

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
# GCC's may-be-uninitialized analysis misfires on sanitizer-instrumented code
# (std::regex and std::function at -O1); the uninstrumented builds keep it.
if(QW_SANITIZE_FLAGS AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-Wno-maybe-uninitialized)
endif()
# The kernel's locks pair their atomics with explicit fences, which
# ThreadSanitizer does not model; GCC says so at every use.
if(QW_SANITIZE STREQUAL "tsan" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-Wno-tsan)
endif()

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
# failures are results.
function(qw_runtime_target tgt)
  target_compile_options(${tgt} PRIVATE ${QW_COMMON_FLAGS} -fno-exceptions ${QW_FUZZ_RUNTIME_FLAGS})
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
  if(TARGET qw_kernel_bench_support)
    target_link_libraries(${name} PRIVATE qw_kernel_bench_support)
  endif()
endfunction()

# A fuzz target over outside input, labelled "fuzz":
#   qw_add_fuzz_target(fuzz_kr_block_reader
#     SOURCES fuzz_block_reader.cpp LIBS qw_kernel CORPUS corpus/block_reader)
# The source defines LLVMFuzzerTestOneInput (and may define
# LLVMFuzzerInitialize) and, unless QW_LIBFUZZER is defined, a main() that
# drives it deterministically. With QW_FUZZ (the fuzz preset) the target is
# linked with libFuzzer and ctest runs it from its seed corpus (CORPUS, a
# folder of valid inputs in the source tree, only read) for RUNS inputs
# (default 50000, at most 50 seconds); the inputs it finds go to a folder of
# the build tree, emptied before each run so that runs repeat. Otherwise ctest
# runs the deterministic driver. scripts/fuzz.sh runs the targets for longer.
function(qw_add_fuzz_target name)
  cmake_parse_arguments(ARG "" "CORPUS;RUNS" "SOURCES;LIBS;DRIVER_ARGS" ${ARGN})
  if(NOT ARG_RUNS)
    set(ARG_RUNS 50000)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  qw_tool_target(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} qw_kernel_fuzz_support)
  if(QW_FUZZ)
    if(NOT ARG_CORPUS)
      message(FATAL_ERROR "qw_add_fuzz_target(${name}): a seed CORPUS folder is needed")
    endif()
    get_filename_component(corpus ${ARG_CORPUS} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_LIST_DIR})
    set(found ${CMAKE_CURRENT_BINARY_DIR}/${name}.corpus)
    target_compile_definitions(${name} PRIVATE QW_LIBFUZZER=1)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    if(NOT TARGET qw_fuzz_targets)
      add_custom_target(qw_fuzz_targets)
    endif()
    add_dependencies(qw_fuzz_targets ${name})
    add_test(NAME ${name}.reset_corpus COMMAND ${CMAKE_COMMAND} -E rm -rf ${found})
    add_test(NAME ${name}.make_corpus COMMAND ${CMAKE_COMMAND} -E make_directory ${found})
    add_test(NAME ${name} COMMAND ${name} -runs=${ARG_RUNS} -seed=1 -max_total_time=50 -print_final_stats=1
             -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/${name}. ${found} ${corpus})
    set_tests_properties(${name}.reset_corpus PROPERTIES FIXTURES_SETUP ${name}.corpus LABELS "fuzz")
    set_tests_properties(${name}.make_corpus PROPERTIES FIXTURES_SETUP ${name}.corpus DEPENDS ${name}.reset_corpus LABELS "fuzz")
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED ${name}.corpus)
  else()
    add_test(NAME ${name} COMMAND ${name} ${ARG_DRIVER_ARGS})
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "fuzz")
endfunction()
