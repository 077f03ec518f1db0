# mold links the tree's many test programs and benchmarks several times faster than the default
# linker; it is used where it is installed (scripts/setup installs it).
find_program(QUILLVANE_MOLD mold)
if(QUILLVANE_MOLD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12.1)
  add_link_options(-fuse-ld=mold)
  message(STATUS "Linking with mold: ${QUILLVANE_MOLD}")
endif()

# Each object's debug information stays in a .dwo file beside it instead of being copied into
# every program that links it: the tree links about 150 programs against the same libraries, so
# a change to one library file relinked gigabytes of the same debug sections (a workspace test
# program was 470 MB, 260 MB with this; its link three times faster). gdb and perf read the .dwo
# files from the build folder. ThreadSanitizer programs keep theirs inline
# (quillvane_tsan_flags): the sanitizer reads no .dwo files, and its race reports would lose
# their source lines.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-gsplit-dwarf)
endif()
