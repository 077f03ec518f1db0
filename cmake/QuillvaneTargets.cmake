# Helpers that give every library, test suite and benchmark of the tree the same shape:
# sources are the files of one folder, the include root is src/, warnings apply to our
# own files only.

set(QUILLVANE_WARNING_FLAGS
    -Wall
    -Wextra
    -Wpedantic
    -Wshadow
    -Wnon-virtual-dtor
    -Woverloaded-virtual
    -Wimplicit-fallthrough
    -Wcast-align
    -Wformat=2
    -Wundef)

# Debug information of test programs, benchmarks and ThreadSanitizer programs: line tables and
# function names are what a failing test's backtrace needs; full variable information (-g, which
# the libraries keep) nearly doubles their compile time.
set(QUILLVANE_PROGRAM_DEBUG_FLAGS -g1)
# Test programs' own code (assertions, fixtures, doubles) is optimised lightly: the code under test
# is the libraries', which keep the build type's optimisation, and -O1 compiles a test batch in
# about four fifths of the time -O2 takes. Benchmarks keep the full optimisation.
set(QUILLVANE_TEST_OPTIMISATION_FLAGS -O1)

function(quillvane_apply_warnings target)
  target_compile_options(${target} PRIVATE ${QUILLVANE_WARNING_FLAGS})
  if(QUILLVANE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# quillvane_add_library(<name> [JUCE] [EXCLUDE <regex>...] [ALONE <files>...] [DEPS <targets>...])
# Builds a static library from every .cpp of the calling folder (sub-folders included).
# JUCE links the one shared JUCE library; folders that do not need it must not ask for it.
# ALONE names files that test programs and benchmarks replace with doubles: each keeps an object
# of its own, so a program that defines the file's functions itself never links the library's.
function(quillvane_add_library name)
  cmake_parse_arguments(ARG "JUCE" "" "DEPS;EXCLUDE;ALONE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp"
       "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  foreach(pattern IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${pattern}")
  endforeach()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  if(ARG_JUCE)
    target_link_libraries(${name} PUBLIC quillvane_juce)
  endif()
  quillvane_apply_warnings(${name})
  list(TRANSFORM ARG_ALONE PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/")
  quillvane_library_batches(${name} ${ARG_ALONE})
endfunction()

# Library sources compile in batches too (unity build): most of a library file's compile time is
# parsing the headers it shares with its neighbours, JUCE's above all. A library file keeps its
# helpers in an anonymous namespace, which in a batch the files after it would see, so
# cmake/unity_batches.py puts two files in one batch only when neither file's own names occur in
# the other or in a header the other includes; the batches are worked out again whenever a
# library file or header changes.
option(QUILLVANE_UNITY_LIBRARIES "Compile each library in batches of files (unity build)" ON)
set(QUILLVANE_LIBRARY_BATCH_SIZE 8 CACHE STRING "Most library source files compiled together")
# The system's own interpreter first: a version manager's shim takes most of a second to start.
find_program(QUILLVANE_PYTHON python3 HINTS /usr/bin)
# The batches depend on the names of every header a batched file includes: any header change
# works them out again. Listed once, for the whole tree.
if(QUILLVANE_UNITY_LIBRARIES AND QUILLVANE_PYTHON)
  file(GLOB_RECURSE quillvane_batched_headers "${PROJECT_SOURCE_DIR}/src/*.h"
                                              "${PROJECT_SOURCE_DIR}/bench/*.h")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${quillvane_batched_headers})
endif()

# quillvane_library_batches(<target> [<file compiled alone>...])
function(quillvane_library_batches target)
  if(NOT QUILLVANE_UNITY_LIBRARIES OR NOT QUILLVANE_PYTHON)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(folder ${target} SOURCE_DIR)
  set(paths)
  foreach(source IN LISTS sources)
    if(source MATCHES "\\.cpp$")
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${folder}" OUTPUT_VARIABLE path)
      list(APPEND paths "${path}")
    endif()
  endforeach()
  if(ARGN)
    set_source_files_properties(${ARGN} TARGET_DIRECTORY ${target}
      PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    list(REMOVE_ITEM paths ${ARGN})
  endif()
  execute_process(
    COMMAND "${QUILLVANE_PYTHON}" "${PROJECT_SOURCE_DIR}/cmake/unity_batches.py"
            "${PROJECT_BINARY_DIR}/unity-batch-names.json" ${QUILLVANE_LIBRARY_BATCH_SIZE}
            ${target} ${paths}
    OUTPUT_VARIABLE assignment
    RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cmake/unity_batches.py could not batch ${target}")
  endif()
  string(REPLACE "\n" ";" assignment "${assignment}")
  foreach(line IN LISTS assignment)
    if(NOT line MATCHES "^([^|]+)\\|(.+)$")
      continue()
    endif()
    if(CMAKE_MATCH_1 STREQUAL "alone")
      set_source_files_properties("${CMAKE_MATCH_2}" TARGET_DIRECTORY ${target}
        PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    else()
      set_source_files_properties("${CMAKE_MATCH_2}" TARGET_DIRECTORY ${target}
        PROPERTIES UNITY_GROUP "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${paths})
endfunction()

# Test programs compile as unity builds: batches of their test files are compiled together, so
# the headers and GoogleTest's templates they share are compiled once a batch instead of once a
# file. A test file therefore keeps its own helpers in `namespace QUILLVANE_FILE_LOCAL` rather
# than an anonymous namespace: in a batch the macro names a namespace unique to the file; in a
# file compiled alone it is empty, so the namespace is anonymous as usual. Shared helpers (the
# files not named *Test.cpp or *Tests.cpp: doubles, probes, fixtures, test mains) use their
# anonymous namespace's names in the definitions after it, so they stay out of the batches.
option(QUILLVANE_UNITY_TESTS "Compile each test program in batches of files (unity build)" ON)
# Up to sixteen test files a batch: two batches of eight compile in about three quarters of the
# time as one. A batch's compile time grows with the source it holds (0.15-0.35 s a kilobyte at
# the test programs' optimisation, on top of 2-13 s for the headers its files share), so a batch
# also closes at 72 kB of test source, which keeps every batch well under half a minute on a
# machine compiling on all its cores. A program whose tests cost more than that (the Workspace's
# instantiate much of its interface) sets a smaller QUILLVANE_TEST_BATCH_BYTES property of its own.
set(QUILLVANE_TEST_BATCH_SIZE 16 CACHE STRING "Most test files compiled together")
set(QUILLVANE_TEST_BATCH_BYTES 72000 CACHE STRING "Most bytes of test source compiled together")

function(quillvane_file_local_scope target)
  target_compile_definitions(${target} PRIVATE QUILLVANE_FILE_LOCAL=)
  if(QUILLVANE_UNITY_TESTS)
    set_target_properties(${target} PROPERTIES
      UNITY_BUILD ON
      UNITY_BUILD_MODE GROUP
      UNITY_BUILD_UNIQUE_ID QUILLVANE_FILE_LOCAL)
    # Deferred to the end of the folder, so sources added to the target after it is made count
    # (EVAL: a deferred call would otherwise read ${target} only when it runs).
    cmake_language(EVAL CODE "cmake_language(DEFER CALL quillvane_keep_helpers_out_of_batches ${target})")
  endif()
endfunction()

# Puts a test program's files into batches. A test file that still has an anonymous namespace
# compiles alone too: in a batch its names would meet the other files' anonymous names, and a
# helper of the same name could silently be chosen by overload resolution in the wrong file.
function(quillvane_keep_helpers_out_of_batches target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(folder ${target} SOURCE_DIR)
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  set(alone)
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "Tests?\\.cpp$")
      list(APPEND alone ${source})
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${folder}" OUTPUT_VARIABLE path)
    file(STRINGS "${path}" anonymous REGEX "^[ \t]*namespace[ \t]*({.*)?$" LIMIT_COUNT 1)
    if(anonymous)
      list(APPEND alone ${source})
      message(WARNING "${path} has an anonymous namespace, so it is compiled outside the unity "
                      "batches; name it `namespace QUILLVANE_FILE_LOCAL` to batch it.")
    endif()
  endforeach()
  if(alone)
    set_source_files_properties(${alone} TARGET_DIRECTORY ${target}
      PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
  # The rest (neither those nor a file marked to compile alone) in their order, a batch closing
  # at the most files or bytes it may hold.
  get_target_property(most_bytes ${target} QUILLVANE_TEST_BATCH_BYTES)
  if(NOT most_bytes)
    set(most_bytes ${QUILLVANE_TEST_BATCH_BYTES})
  endif()
  set(batch 0)
  set(count 0)
  set(bytes 0)
  foreach(source IN LISTS sources)
    get_source_file_property(skipped ${source} TARGET_DIRECTORY ${target} SKIP_UNITY_BUILD_INCLUSION)
    if(skipped)
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${folder}" OUTPUT_VARIABLE path)
    file(SIZE "${path}" size)
    math(EXPR after "${bytes} + ${size}")
    if(count GREATER 0 AND (count GREATER_EQUAL QUILLVANE_TEST_BATCH_SIZE
                            OR after GREATER most_bytes))
      math(EXPR batch "${batch} + 1")
      set(count 0)
      set(after ${size})
    endif()
    math(EXPR count "${count} + 1")
    set(bytes ${after})
    set_source_files_properties(${source} TARGET_DIRECTORY ${target}
      PROPERTIES UNITY_GROUP "${target}_${batch}")
  endforeach()
endfunction()

# quillvane_add_test_suite(<name> [LABELS <labels>...] [EXCLUDE <regex>...] DEPS <targets>...)
# One GoogleTest executable from every .cpp of the calling folder, registered with CTest.
# Tests are listed when CTest runs, so building never executes a test binary.
function(quillvane_add_test_suite name)
  cmake_parse_arguments(ARG "" "" "DEPS;LABELS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp"
       "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  foreach(pattern IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${pattern}")
  endforeach()
  add_executable(${name} ${sources})
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name}
    PRIVATE QUILLVANE_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures")
  target_compile_options(${name} PRIVATE ${QUILLVANE_PROGRAM_DEBUG_FLAGS}
                                         ${QUILLVANE_TEST_OPTIMISATION_FLAGS})
  quillvane_apply_warnings(${name})
  quillvane_file_local_scope(${name})
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS "${ARG_LABELS}")
endfunction()

# The UI test programs' main and helpers, compiled once for all of them (the main comes from the
# archive like any other definition the program lacks).
function(quillvane_ui_test_support)
  if(TARGET quillvane_ui_test_support)
    return()
  endif()
  add_library(quillvane_ui_test_support STATIC "${PROJECT_SOURCE_DIR}/tests/support/UiTestMain.cpp"
                                               "${PROJECT_SOURCE_DIR}/tests/support/ui/UiTesting.cpp")
  target_include_directories(quillvane_ui_test_support PRIVATE "${PROJECT_SOURCE_DIR}/tests")
  target_link_libraries(quillvane_ui_test_support PUBLIC quillvane_juce GTest::gtest)
  target_compile_definitions(quillvane_ui_test_support
    PRIVATE QUILLVANE_UI_SHOTS_DIR="${PROJECT_BINARY_DIR}/ui-shots")
  target_compile_options(quillvane_ui_test_support PRIVATE ${QUILLVANE_PROGRAM_DEBUG_FLAGS}
                                                           ${QUILLVANE_TEST_OPTIMISATION_FLAGS})
  quillvane_apply_warnings(quillvane_ui_test_support)
endfunction()

# quillvane_add_ui_test(<name> SOURCES <files>... DEPS <targets>...)
# A GoogleTest program <name>_tests whose tests open windows. It runs as a JUCE application
# (tests/support/UiTestMain.cpp) with the helpers of tests/support/ui/UiTesting.h (the message
# loop, shown windows, synthesised mouse and keys, snapshots), and CTest starts it as the one test
# <name> (label "ui") through tests/support/run-with-display.sh: a virtual display, HOME and the
# XDG folders in a scratch folder. Snapshots go to <build>/ui-shots/ (QUILLVANE_UI_SHOTS_DIR).
function(quillvane_add_ui_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  quillvane_ui_test_support()
  add_executable(${name}_tests ${ARG_SOURCES})
  target_include_directories(${name}_tests PRIVATE "${PROJECT_SOURCE_DIR}/tests")
  target_link_libraries(${name}_tests PRIVATE ${ARG_DEPS} quillvane_ui_test_support GTest::gtest)
  target_compile_definitions(${name}_tests PRIVATE QUILLVANE_UI_SHOTS_DIR="${PROJECT_BINARY_DIR}/ui-shots")
  target_compile_options(${name}_tests PRIVATE ${QUILLVANE_PROGRAM_DEBUG_FLAGS}
                                                ${QUILLVANE_TEST_OPTIMISATION_FLAGS})
  quillvane_apply_warnings(${name}_tests)
  quillvane_file_local_scope(${name}_tests)
  add_test(NAME ${name} COMMAND bash "${PROJECT_SOURCE_DIR}/tests/support/run-with-display.sh"
                                 $<TARGET_FILE:${name}_tests>)
  set_tests_properties(${name} PROPERTIES LABELS ui)
endfunction()

# quillvane_add_benchmark_program(<name> SOURCES <files>... DEPS <targets>... [JUCE_MAIN])
# One Google Benchmark program for the bench files of one folder, each benchmark keeping the name
# its file registers, so one of them runs with --benchmark_filter=<regex>. Its files compile in
# batches chosen as a library's are (cmake/unity_batches.py): compiling a bench file is nearly all
# parsing the headers it shares with its neighbours, so a program per file parsed them once each.
# JUCE_MAIN runs the benchmarks inside a JUCE application (bench/support/JuceApplicationBenchMain.cpp),
# which benchmarks that build windows or components need; otherwise Google Benchmark's own main.
# Benchmarks keep the build type's full optimisation. A benchmark keeps no debug sections (its
# symbol table stays, so a profiler still names every function): it would otherwise carry its own
# copy of the libraries' full debug information, hundreds of megabytes a program. objcopy strips
# after the link because mold's own --strip-debug drops the symbol table too.
function(quillvane_add_benchmark_program name)
  cmake_parse_arguments(ARG "JUCE_MAIN" "" "SOURCES;DEPS" ${ARGN})
  set(sources ${ARG_SOURCES})
  if(ARG_JUCE_MAIN)
    list(APPEND sources "${PROJECT_SOURCE_DIR}/bench/support/JuceApplicationBenchMain.cpp")
  endif()
  add_executable(${name} ${sources})
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/bench")
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
  if(NOT ARG_JUCE_MAIN)
    target_link_libraries(${name} PRIVATE benchmark::benchmark_main)
  endif()
  target_compile_options(${name} PRIVATE ${QUILLVANE_PROGRAM_DEBUG_FLAGS})
  if(CMAKE_OBJCOPY)
    add_custom_command(TARGET ${name} POST_BUILD
      COMMAND "${CMAKE_OBJCOPY}" --strip-debug "$<TARGET_FILE:${name}>" VERBATIM)
  endif()
  quillvane_apply_warnings(${name})
  quillvane_library_batches(${name})
endfunction()

function(quillvane_tsan_flags target)
  target_compile_options(${target} PRIVATE -fsanitize=thread -fno-omit-frame-pointer
                                           ${QUILLVANE_PROGRAM_DEBUG_FLAGS} -gno-split-dwarf)
endfunction()

# quillvane_tsan_library(<library>)
# An instrumented copy of one of the tree's plain C++ libraries (never JUCE), compiled once for
# every ThreadSanitizer program that needs it: quillvane_<library>_tsan. The platform copy leaves
# out the FFmpeg decoder and the Unicode normalisation, which no race test reaches, and the
# recording copy the punch rules and the audio comp materialisation, which use the audio
# library's clip timing (not instrumented; a batch that held them would need it linked).
function(quillvane_tsan_library library)
  set(name quillvane_${library}_tsan)
  if(TARGET ${name})
    return()
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/src/${library}/*.cpp")
  list(FILTER sources EXCLUDE REGEX
       "/(FfmpegAudioDecoder|UnicodeNormalization|PunchRemnants|AudioCompMaterialization)\\.cpp$")
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  quillvane_tsan_flags(${name})
  quillvane_apply_warnings(${name})
  list(TRANSFORM ARG_ALONE PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/")
  quillvane_library_batches(${name} ${ARG_ALONE})
endfunction()

# quillvane_add_tsan_test(<name> SOURCES <files>... [TSAN_LIBRARIES <libraries>...]
#                         [LIBS <targets>...] [DEFINITIONS <defs>...] [OPTIONS <tsan options>])
# A stress test built once more under ThreadSanitizer: the program compiles its own instrumented
# copies of the sources it lists and links the instrumented libraries it names (in link order:
# users first), never JUCE, and runs with the other tests (label "tsan").
# Older kernels' address-space randomisation can collide with ThreadSanitizer's fixed memory
# layout; the test therefore runs without it (setarch -R) where setarch exists.
function(quillvane_add_tsan_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;TSAN_LIBRARIES;LIBS;DEFINITIONS;OPTIONS" ${ARGN})
  if(NOT QUILLVANE_TSAN_STRESS OR NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    return()
  endif()
  set(instrumented)
  foreach(library IN LISTS ARG_TSAN_LIBRARIES)
    quillvane_tsan_library(${library})
    list(APPEND instrumented quillvane_${library}_tsan)
  endforeach()
  add_executable(${name}_tests ${ARG_SOURCES})
  target_include_directories(${name}_tests PRIVATE "${PROJECT_SOURCE_DIR}/src" "${PROJECT_SOURCE_DIR}/tests")
  quillvane_tsan_flags(${name}_tests)
  target_compile_definitions(${name}_tests PRIVATE ${ARG_DEFINITIONS} QUILLVANE_FILE_LOCAL=)
  target_link_options(${name}_tests PRIVATE -fsanitize=thread)
  target_link_libraries(${name}_tests
    PRIVATE ${instrumented} ${ARG_LIBS} Threads::Threads GTest::gtest GTest::gmock GTest::gtest_main)
  quillvane_apply_warnings(${name}_tests)
  set(command $<TARGET_FILE:${name}_tests>)
  if(QUILLVANE_SETARCH)
    set(command "${QUILLVANE_SETARCH}" "${CMAKE_SYSTEM_PROCESSOR}" -R ${command})
  endif()
  add_test(NAME ${name} COMMAND ${command})
  set_tests_properties(${name} PROPERTIES
    LABELS tsan
    ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1 exitcode=66 ${ARG_OPTIONS}")
endfunction()
