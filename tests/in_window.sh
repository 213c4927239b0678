#!/usr/bin/env bash
# tests/in_window.sh WxH COMMAND [ARGS...]
#
# Runs COMMAND in a virtual X server of its own, WxH at 24 bits, and exits
# with COMMAND's own status (125 when no server came up). The X server picks
# a free display itself and says which (-displayfd): `xvfb-run -a` picks one
# by looking for lock files, and two started at the same moment in a parallel
# test run could pick the same, the second program then talking to the first
# one's server, which refused it ("Authorization required").
set -u
screen=$1
shift
dir=$(mktemp -d "${TMPDIR:-/tmp}/floorless-x.XXXXXX")
Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp 3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 1 200); do [ -s "$dir/display" ] && break; kill -0 "$xvfb" 2>/dev/null || break; sleep 0.05; done
display=$(tr -dc 0-9 <"$dir/display")
if [ -z "$display" ]; then
  echo "in_window.sh: the virtual X server did not start: $(tail -3 "$dir/xvfb.log")" >&2
  kill "$xvfb" 2>/dev/null
  rm -rf "$dir"
  exit 125
fi
DISPLAY=:$display "$@"
status=$?
kill "$xvfb" 2>/dev/null
wait "$xvfb" 2>/dev/null
rm -rf "$dir"
exit $status
