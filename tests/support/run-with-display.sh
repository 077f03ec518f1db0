#!/usr/bin/env bash
# Runs a program that opens windows on a virtual X display of its own (Xvfb through xvfb-run),
# with HOME and the XDG folders in a scratch directory, so it neither needs a real display nor
# reads or leaves the user's settings. Usage: run-with-display.sh <program> [arguments...]
#
# Several of these may start at once (ctest -j): xvfb-run -a can then pick the same free display
# number twice and one server fails to start. The program touches $QUILLVANE_UI_STARTED as soon
# as it runs, so a run that never got that far is tried again on another display.
set -uo pipefail

if ! command -v xvfb-run >/dev/null 2>&1; then
  echo "run-with-display: xvfb-run is missing (scripts/setup installs xvfb and xauth)" >&2
  exit 1
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/quillvane-ui.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" "$scratch/config" "$scratch/data" "$scratch/cache" "$scratch/runtime"
chmod 700 "$scratch/runtime"
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" \
       XDG_CACHE_HOME="$scratch/cache" XDG_RUNTIME_DIR="$scratch/runtime" TMPDIR="$scratch"
export QUILLVANE_UI_STARTED="$scratch/started"
unset DISPLAY WAYLAND_DISPLAY

status=1
for attempt in 1 2 3 4 5; do
  xvfb-run -a -s "-screen 0 1920x1080x24" "$@"
  status=$?
  if [ -e "$QUILLVANE_UI_STARTED" ]; then
    exit "$status"
  fi
  echo "run-with-display: the display did not come up (attempt $attempt, status $status)" >&2
  sleep "$attempt"
done
exit "$status"
