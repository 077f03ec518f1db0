# mold links the tree's many test programs and benchmarks several times faster than the default
# linker; it is used where it is installed (scripts/setup installs it).
find_program(QUILLVANE_MOLD mold)
if(QUILLVANE_MOLD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12.1)
  add_link_options(-fuse-ld=mold)
  message(STATUS "Linking with mold: ${QUILLVANE_MOLD}")
endif()
