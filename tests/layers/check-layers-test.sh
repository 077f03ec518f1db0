#!/usr/bin/env bash
# Builds small source trees in a scratch folder and checks what scripts/check-layers says of
# them: a clean tree passes, and each upward include or link fails naming the file and line.
set -uo pipefail

check=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

make_tree() {
  rm -rf "$scratch/tree"
  mkdir -p "$scratch/tree/src/platform" "$scratch/tree/src/document/model" \
           "$scratch/tree/src/recording" "$scratch/tree/tests/document" "$scratch/tree/bench/document"
  cat >"$scratch/tree/src/CMakeLists.txt" <<'LIST'
set(QUILLVANE_FOLDERS
    platform document project
    recording engine)
LIST
  printf '#pragma once\n' >"$scratch/tree/src/platform/Files.h"
  printf '#include "platform/Files.h"\n#include <vector>\n' >"$scratch/tree/src/document/model/Song.h"
  printf '#include "document/model/Song.h"\n' >"$scratch/tree/src/recording/RecordingState.h"
  printf 'quillvane_add_library(quillvane_document DEPS quillvane_platform)\n' \
    >"$scratch/tree/src/document/CMakeLists.txt"
  printf '# quillvane_engine is not linked here\nquillvane_add_library(quillvane_recording DEPS quillvane_document)\n' \
    >"$scratch/tree/src/recording/CMakeLists.txt"
  printf '#include "document/model/Song.h"\n' >"$scratch/tree/tests/document/SongTest.cpp"
}

# expect <name> <wanted exit> <text the output must hold>
expect() {
  local output status
  output=$(bash "$check" "$scratch/tree" 2>&1)
  status=$?
  if [ "$status" -ne "$2" ] || ! grep -qF -- "$3" <<<"$output"; then
    echo "FAIL $1: exit $status, output:"
    echo "$output"
    failures=$((failures + 1))
  else
    echo "ok   $1"
  fi
}

make_tree
expect "clean tree" 0 "every library depends only on the ones before it"

make_tree
printf '#include "platform/Files.h"\n\n#include "recording/RecordingState.h"\n' \
  >"$scratch/tree/src/document/model/Track.cpp"
expect "upward include in a sub-folder" 1 "src/document/model/Track.cpp:3: document includes a header of recording"

make_tree
printf '  #  include "engine/Engine.h"\n' >>"$scratch/tree/tests/document/SongTest.cpp"
expect "upward include in a test" 1 "tests/document/SongTest.cpp:2: document includes a header of engine"

make_tree
printf '#include "recording/RecordingState.h"\n' >"$scratch/tree/bench/document/SongBench.cpp"
expect "upward include in a benchmark" 1 "bench/document/SongBench.cpp:1: document includes a header of recording"

make_tree
printf 'quillvane_add_library(quillvane_document DEPS quillvane_platform\n  quillvane_engine)\n' \
  >"$scratch/tree/src/document/CMakeLists.txt"
expect "upward link" 1 "src/document/CMakeLists.txt:2: document links quillvane_engine"

make_tree
printf '#include "document/model/Song.h"\n#include "platform/Files.h"\n' >"$scratch/tree/src/recording/Take.cpp"
printf '#include "recording/Take.h"\n' >>"$scratch/tree/src/recording/Take.cpp"
expect "downward and own includes" 0 "every library depends only on the ones before it"

[ "$failures" -eq 0 ] || { echo "$failures cases failed"; exit 1; }
