# Warm rebuilds (and fresh clones in CI) reuse compiled objects through ccache.
# juce_core expands __DATE__/__TIME__, so ccache must be told to ignore them, and the
# source folder is made relative so a clone in another place still hits the cache.
find_program(QUILLVANE_CCACHE ccache)
if(QUILLVANE_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(launcher
      "${CMAKE_COMMAND}" -E env
      CCACHE_SLOPPINESS=time_macros,include_file_mtime,include_file_ctime
      "CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}"
      CCACHE_NOHASHDIR=1
      "${QUILLVANE_CCACHE}")
  set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
  message(STATUS "Using ccache: ${QUILLVANE_CCACHE}")
endif()
