# Precompiled headers. Nearly every file of the tree parses the same standard library headers,
# and every file above the document parses JUCE's module headers (about 200,000 lines together);
# tests add GoogleTest. Each kind of target therefore shares one precompiled header, compiled
# once in a small holder target with exactly its users' flags, and every library, test program
# and benchmark of that kind reuses it (REUSE_FROM). A holder's flags must match its users' or
# GCC silently ignores the header: position-independent code differs between libraries (-fPIC)
# and programs (-fPIE), debug information between libraries (-g) and test programs (-g1), and
# JUCE's definitions between targets that link it and targets that do not; hence one holder per
# combination. -Winvalid-pch (which CMake adds) with -Werror turns a mismatch into an error.

option(QUILLVANE_PRECOMPILED_HEADERS "Precompile the standard library, JUCE and GoogleTest headers" ON)

set(QUILLVANE_PCH_STANDARD_HEADERS
    <algorithm> <array> <atomic> <chrono> <cmath> <cstddef> <cstdint> <cstring> <filesystem>
    <functional> <limits> <map> <memory> <mutex> <optional> <set> <stdexcept> <string>
    <string_view> <system_error> <thread> <utility> <vector>)
set(QUILLVANE_PCH_JUCE_HEADERS
    <juce_audio_processors/juce_audio_processors.h> <juce_audio_devices/juce_audio_devices.h>
    <juce_audio_formats/juce_audio_formats.h> <juce_gui_basics/juce_gui_basics.h>)
set(QUILLVANE_PCH_TEST_HEADERS <gtest/gtest.h> <gmock/gmock.h>)
set(QUILLVANE_PCH_BENCHMARK_HEADERS <benchmark/benchmark.h>)

# quillvane_links_juce(<out-var> <target>): whether the target links the JUCE library, directly
# or through the libraries it links.
function(quillvane_links_juce out target)
  set(pending ${target})
  set(seen)
  set(found FALSE)
  while(pending)
    list(POP_FRONT pending current)
    if(current IN_LIST seen OR NOT TARGET ${current})
      continue()
    endif()
    list(APPEND seen ${current})
    if(current STREQUAL "quillvane_juce")
      set(found TRUE)
      break()
    endif()
    get_target_property(type ${current} TYPE)
    set(links)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${current} LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND links ${interface})
    endif()
    foreach(link IN LISTS links)
      if(link MATCHES "^quillvane_")
        list(APPEND pending ${link})
      endif()
    endforeach()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# The holder of one kind: an empty library (position-independent like the libraries) or an empty
# program (like the test programs and benchmarks), with the users' warnings, definitions and
# debug level, that only compiles the precompiled header.
function(quillvane_precompiled_holder out kind juce)
  set(holder quillvane_pch_${kind})
  if(juce)
    string(APPEND holder _juce)
  endif()
  if(NOT TARGET ${holder})
    set(source "${PROJECT_BINARY_DIR}/quillvane_pch/${holder}.cpp")
    if(NOT EXISTS "${source}")
      file(WRITE "${source}" "// Compiles only the precompiled header that other targets reuse.\n")
    endif()
    set(headers ${QUILLVANE_PCH_STANDARD_HEADERS})
    if(juce)
      list(APPEND headers ${QUILLVANE_PCH_JUCE_HEADERS})
    endif()
    if(kind STREQUAL "library")
      add_library(${holder} STATIC "${source}")
    else()
      add_executable(${holder} "${source}")
      target_compile_options(${holder} PRIVATE ${QUILLVANE_PROGRAM_DEBUG_FLAGS})
      if(kind STREQUAL "test")
        list(APPEND headers ${QUILLVANE_PCH_TEST_HEADERS})
        target_link_libraries(${holder} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main)
      else()
        list(APPEND headers ${QUILLVANE_PCH_BENCHMARK_HEADERS})
        target_link_libraries(${holder} PRIVATE benchmark::benchmark benchmark::benchmark_main)
      endif()
    endif()
    if(juce)
      target_link_libraries(${holder} PRIVATE quillvane_juce)
    endif()
    target_precompile_headers(${holder} PRIVATE ${headers})
    quillvane_apply_warnings(${holder})
  endif()
  set(${out} ${holder} PARENT_SCOPE)
endfunction()

# quillvane_use_precompiled_headers(<target> <library|test|benchmark>)
function(quillvane_use_precompiled_headers target kind)
  if(NOT QUILLVANE_PRECOMPILED_HEADERS)
    return()
  endif()
  quillvane_links_juce(juce ${target})
  quillvane_precompiled_holder(holder ${kind} ${juce})
  target_precompile_headers(${target} REUSE_FROM ${holder})
endfunction()
