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

# ccache, when installed. The test programs share a precompiled header, and
# ccache caches the units that use one only when told that it need not see the
# header's macros and time stamps; the launcher says so itself, so that every
# build (not only the test command's) hits. Its folder stays ccache's own
# (~/.cache/ccache by default), outside the clone.
#
# It runs in depend mode: results are keyed by the bytes of every header the
# compiler's dependency file names, and the preprocessor never runs. In its
# default mode, a miss falls back to hashing the preprocessed text, where a
# header whose comments alone changed looks unchanged: the precompiled header
# built from the old text came back, and g++ (which knows a `#pragma once`
# header inside a precompiled one by its bytes) then read the new text as
# another header and failed on every class defined twice. The namespace keeps
# the entries stored in that mode out of reach of this one.
find_program(QW_CCACHE ccache)
if(QW_CCACHE)
  set(QW_CCACHE_LAUNCHER ${CMAKE_COMMAND} -E env
    CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
    CCACHE_DEPEND=1 CCACHE_NAMESPACE=qw-depend ${QW_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${QW_CCACHE_LAUNCHER})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${QW_CCACHE_LAUNCHER})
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

# __FILE__ names a file from the clone's root, whatever the clone's folder:
# it goes into log sites' keys and error reports, and ccache hands one
# clone's compiled units to another (the paths it hashes are the clone's
# own), so that an absolute name would mix two clones' folders in one
# program and tell one site from itself.
add_compile_options(-fmacro-prefix-map=${CMAKE_SOURCE_DIR}/=)

# LLVM's linker, when there: the test programs are large and many, and it links
# them several times faster than the default one.
include(CheckLinkerFlag)
option(QW_USE_LLD "Link with lld when the compiler can use it" ON)
if(QW_USE_LLD)
  check_linker_flag(CXX -fuse-ld=lld QW_HAVE_LLD)
  if(QW_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# A build tree holds hundreds of test, fuzz and benchmark programs, each linked
# statically with the libraries it drives and carrying line tables; a machine
# builds three such trees in one test run. The linker compresses the programs'
# debug sections (half of an optimised program's size), and the
# AddressSanitizer build links its programs at a fixed address: the
# instrumentation's tables of a position-independent program need a relocation
# per entry, a fifth of the program. Debuggers and the sanitizers' symbolizers
# read compressed sections. (ThreadSanitizer keeps position-independent
# programs, the layout it knows best.)
set(CMAKE_REQUIRED_LINK_OPTIONS "")
if(QW_USE_LLD AND QW_HAVE_LLD)
  set(CMAKE_REQUIRED_LINK_OPTIONS -fuse-ld=lld)
endif()
check_linker_flag(CXX -Wl,--compress-debug-sections=zlib QW_HAVE_COMPRESSED_DEBUG)
unset(CMAKE_REQUIRED_LINK_OPTIONS)
if(QW_HAVE_COMPRESSED_DEBUG)
  add_link_options(-Wl,--compress-debug-sections=zlib)
endif()
if(QW_SANITIZE STREQUAL "asan" AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
  add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
endif()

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

# Code that runs on worker threads gets at most 8 KiB of stack per call: the
# default build (g++ without sanitizers, which inflate frames) refuses larger
# frames in a whole target, or in the given source files of the current
# directory.
#   qw_worker_stack_check(TARGET qw_render_helpers)
#   qw_worker_stack_check(SOURCES a.cpp b.cpp)
function(qw_worker_stack_check)
  cmake_parse_arguments(ARG "" "TARGET" "SOURCES" ${ARGN})
  if(NOT (CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND QW_SANITIZE STREQUAL ""))
    return()
  endif()
  if(ARG_TARGET)
    target_compile_options(${ARG_TARGET} PRIVATE -Werror=frame-larger-than=8192)
  endif()
  if(ARG_SOURCES)
    set_property(SOURCE ${ARG_SOURCES} APPEND PROPERTY COMPILE_OPTIONS -Werror=frame-larger-than=8192)
  endif()
endfunction()

# Options for tests, benchmarks and tools: same numerics, exceptions allowed
# (GoogleTest and Google Benchmark use them).
# clang stamps a precompiled header with its headers' times, which ccache
# cannot hash: the tools' units (the test programs' shared header among them)
# are compiled without the stamp.
set(QW_TOOL_FLAGS ${QW_COMMON_FLAGS})
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  list(APPEND QW_TOOL_FLAGS "SHELL:-Xclang -fno-pch-timestamp")
endif()
function(qw_tool_target tgt)
  target_compile_options(${tgt} PRIVATE ${QW_TOOL_FLAGS})
  target_link_libraries(${tgt} PRIVATE qw_static_config)
endfunction()

# The test programs' own units (and their shared precompiled header) need no
# more than -O1: what they test is the libraries, which keep the build type's
# optimisation, and most of a test unit's compile time is GoogleTest's
# expansions, which -O2 only makes slower to compile.
set(QW_TEST_OPTIMIZE "-O1" CACHE STRING "Optimisation of the test programs' own units (empty: the build type's)")
function(qw_test_target tgt)
  qw_tool_target(${tgt})
  if(QW_TEST_OPTIMIZE)
    target_compile_options(${tgt} PRIVATE ${QW_TEST_OPTIMIZE})
  endif()
endfunction()

# A GoogleTest binary beside its library. Extra arguments are libraries.
# Tests carry the label of their library; LABELS may add more (e.g. "tsan").
# Programs labelled "tsan" join the target qw_tsan_tests, which the
# ThreadSanitizer preset builds alone. Every test program reuses the shared
# precompiled header (qw_test_pch) unless it has compile options or
# definitions of its own (see qw_finish_test_programs).
function(qw_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  qw_test_target(${name})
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
  if("tsan" IN_LIST ARG_LABELS)
    add_dependencies(qw_tsan_tests ${name})
  endif()
  set_property(GLOBAL APPEND PROPERTY QW_TEST_PROGRAMS ${name})
endfunction()

# The test programs of the ThreadSanitizer preset: those labelled "tsan".
if(NOT TARGET qw_tsan_tests)
  add_custom_target(qw_tsan_tests)
endif()

# The shared precompiled header of the test programs (GoogleTest, the standard
# headers the tests use most and the kernel's public headers), made once per
# build by the target qw_test_pch (Runtime/qw_kernel/tests/common). A compiler
# takes a precompiled header only from a unit compiled with the same options
# and macros, so a program with options or definitions of its own, and a
# source with its own COMPILE_OPTIONS or COMPILE_DEFINITIONS or a #define
# before its first #include, is compiled without it (nothing to declare).
# Tests must still include what they use: the units left out, and builds with
# QW_TEST_PCH=OFF, compile without the header.
option(QW_TEST_PCH "Compile the test programs with the shared precompiled header" ON)
function(qw_finish_test_programs)
  # The fuzz targets' deterministic drivers of a fuzzing build: the target's
  # settings without libFuzzer.
  get_property(fuzz_targets GLOBAL PROPERTY QW_FUZZ_DRIVERS)
  foreach(target IN LISTS fuzz_targets)
    foreach(property INCLUDE_DIRECTORIES LINK_LIBRARIES COMPILE_DEFINITIONS COMPILE_OPTIONS)
      get_target_property(values ${target} ${property})
      if(values)
        list(REMOVE_ITEM values QW_LIBFUZZER=1 -fsanitize=fuzzer)
        set_property(TARGET ${target}_driver PROPERTY ${property} ${values})
      endif()
    endforeach()
  endforeach()

  if(NOT QW_TEST_PCH OR NOT TARGET qw_test_pch)
    return()
  endif()
  get_property(programs GLOBAL PROPERTY QW_TEST_PROGRAMS)
  get_property(pch_options TARGET qw_test_pch PROPERTY COMPILE_OPTIONS)
  get_property(pch_definitions TARGET qw_test_pch PROPERTY COMPILE_DEFINITIONS)
  foreach(program IN LISTS programs)
    get_property(options TARGET ${program} PROPERTY COMPILE_OPTIONS)
    get_property(definitions TARGET ${program} PROPERTY COMPILE_DEFINITIONS)
    if(NOT "${options}" STREQUAL "${pch_options}" OR NOT "${definitions}" STREQUAL "${pch_definitions}")
      message(STATUS "${program}: compile options of its own, no precompiled header")
      continue()
    endif()
    target_precompile_headers(${program} REUSE_FROM qw_test_pch)
    get_target_property(sources ${program} SOURCES)
    get_target_property(source_dir ${program} SOURCE_DIR)
    foreach(source IN LISTS sources)
      if(NOT IS_ABSOLUTE "${source}")
        set(source "${source_dir}/${source}")
      endif()
      get_source_file_property(source_options "${source}" TARGET_DIRECTORY ${program} COMPILE_OPTIONS)
      get_source_file_property(source_definitions "${source}" TARGET_DIRECTORY ${program} COMPILE_DEFINITIONS)
      set(skip OFF)
      if(source_options OR source_definitions)
        set(skip ON)
      elseif(EXISTS "${source}")
        # A macro defined before the first include may steer a header the
        # precompiled one has already read.
        file(STRINGS "${source}" directives LIMIT_INPUT 16384 REGEX "^[ \t]*#[ \t]*(include|define|undef)")
        foreach(directive IN LISTS directives)
          if(directive MATCHES "#[ \t]*include")
            break()
          endif()
          set(skip ON)
          break()
        endforeach()
      endif()
      if(skip)
        set_source_files_properties("${source}" TARGET_DIRECTORY ${program} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
      endif()
    endforeach()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL qw_finish_test_programs)

# A Google Benchmark program. Benchmarks are built in one preset only (the
# default one, QW_BUILD_BENCHMARKS); ctest runs each once as a smoke run
# (label "bench"): every case for one short repetition, so that a benchmark
# that crashes or fails its checks fails the test command. Figures come from
# running the program itself.
function(qw_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  qw_tool_target(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
  if(TARGET qw_kernel_bench_support)
    target_link_libraries(${name} PRIVATE qw_kernel_bench_support)
  endif()
  if(QW_BUILD_TESTS)
    add_test(NAME ${name}.smoke COMMAND ${name} --benchmark_min_time=0.0001 --benchmark_repetitions=1)
    set_tests_properties(${name}.smoke PROPERTIES LABELS "bench")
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
# (default 50000, at most 50 seconds: test "<name>", label "fuzz_long", what
# the fuzz test preset runs); the inputs it finds go to a folder of the build
# tree, emptied before each run so that runs repeat. The test command's run
# (the asan test preset) has "<name>.ci" instead, label "fuzz_ci": the seed
# corpus whole, then at most QW_FUZZ_CI_SECONDS of mutations; the drivers of
# that build bound their mutation sweeps to the same time (their seeds run
# whole; the plain build runs the sweeps whole). Otherwise ctest runs the
# deterministic driver. scripts/fuzz.sh runs the targets for longer.
set(QW_FUZZ_CI_SECONDS 5 CACHE STRING "Seconds of mutations each fuzz target and sanitized driver runs in the test command")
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
    add_test(NAME ${name}.ci COMMAND ${name} -runs=${ARG_RUNS} -seed=1 -max_total_time=${QW_FUZZ_CI_SECONDS} -print_final_stats=1
             -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/${name}. ${found} ${corpus})
    set_tests_properties(${name}.reset_corpus PROPERTIES FIXTURES_SETUP ${name}.corpus LABELS "fuzz")
    set_tests_properties(${name}.make_corpus PROPERTIES FIXTURES_SETUP ${name}.corpus DEPENDS ${name}.reset_corpus LABELS "fuzz")
    # Both runs fill the same folder: never at once.
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED ${name}.corpus RESOURCE_LOCK ${name}.corpus LABELS "fuzz;fuzz_long")
    set_tests_properties(${name}.ci PROPERTIES FIXTURES_REQUIRED ${name}.corpus RESOURCE_LOCK ${name}.corpus LABELS "fuzz;fuzz_ci")
    # The deterministic driver runs in this build too, under the same
    # sanitizers; it takes the target's include folders, libraries and
    # definitions as they stand at the end (qw_finish_test_programs).
    add_executable(${name}_driver ${ARG_SOURCES})
    add_test(NAME ${name}_driver COMMAND ${name}_driver ${ARG_DRIVER_ARGS})
    set_tests_properties(${name}_driver PROPERTIES LABELS "fuzz" ENVIRONMENT QW_FUZZ_DRIVER_SECONDS=${QW_FUZZ_CI_SECONDS})
    set_property(GLOBAL APPEND PROPERTY QW_FUZZ_DRIVERS ${name})
  else()
    add_test(NAME ${name} COMMAND ${name} ${ARG_DRIVER_ARGS})
    set_tests_properties(${name} PROPERTIES LABELS "fuzz")
  endif()
endfunction()
