#!/usr/bin/env bash
# tests/online/friends_window_test.sh BUILD_DIR
#
# Friends from the menu, in two windows under a virtual X server, with the
# room server on 127.0.0.1: the first taps FRIENDS and HOST, the second
# FRIENDS and JOIN and types the host's code on the keypad. The verdicts:
# each lobby listed both people, the match played out in both windows (the
# autopilot plays it), from its first frame the two traces are the same, and
# the host's recording of it replays to that trace.
set -euo pipefail
build=$(cd "$1" && pwd)
bin=$build/floorless server=$build/floorless-server
command -v Xvfb >/dev/null 2>&1 || { echo "needs Xvfb"; exit 77; }
in_window=$(cd "$(dirname "$0")/.." && pwd)/in_window.sh
source "$(dirname "$0")/harness.sh"
harness "friends window" friends-window
cd "$work"
# Past the first launch (which goes straight into a match) for both.
for who in host guest; do "$bin" --headless --frames 2 --data-dir "$who" >/dev/null 2>&1; done
"$server" --listen 127.0.0.1:0 --port-file port --matches 1 --lifetime 240 --silent-frames 3600 2>server.log &
pids+=($!)
wait_for port "the server never said its port"
url=ws://127.0.0.1:$(cat port)
window() {  # window WHO SCRIPT [options]
  local who=$1 script=$2
  shift 2
  # Each window in a virtual X server of its own, which exits with the
  # window's own status.
  "$in_window" 540x960 "$bin" --window 540x960 --friends "$url" --data-dir "$who" \
    --input "$script" --autopilot --trace "$who.jsonl" --frames 20000 "$@" >"$who.out" 2>"$who.err" &
  pids+=($!)
}
# The autopilot would press PLAY in the menu at its 40th frame: FRIENDS first.
printf '20 click Friends\n30 click HostRoom\n' >host.txt
window host host.txt --seats 2 --record host.rec
host_pid=${pids[-1]}
for _ in $(seq 1 300); do grep -q "^floorless: room " host.err 2>/dev/null && break; sleep 0.1; done
code=$(sed -n 's/^floorless: room \([A-Z0-9]*\) on .*/\1/p' host.err | head -1)
[ -n "$code" ] || fail "the host opened no room"
{
  echo "20 click Friends"
  echo "30 click JoinRoom"
  f=40
  for c in $(echo "$code" | fold -w1); do echo "$f click Key$c"; f=$((f + 3)); done
  echo "$((f + 5)) click JoinTyped"
} >guest.txt
window guest guest.txt
guest_pid=${pids[-1]}
wait "$guest_pid" || fail "the guest's window exited $?"
wait "$host_pid" || fail "the host's window exited $?"

# Neither chose a name: each was given one from the names list, never a bare "Player".
name='[A-Za-z0-9]*'
grep -q "lobby of room $code: \[$name (host) - you\] \[$name\]$" host.err || fail "the host's lobby never listed both"
grep -q "lobby of room $code: \[$name (host)\] \[$name - you\]$" guest.err || fail "the guest's lobby never listed both"
grep -q "lobby of room $code: \[Player " host.err guest.err && fail "a player with no name chosen shows as Player"
for who in host guest; do
  sed -n '/"event":"begin"/,$p' "$who.jsonl" >"$who.match"
  grep -q '"kind":"out"' "$who.match" || fail "no one dropped out in the $who's match"
  # The window ends its run where the match ends, long before --frames.
  last=$(tail -1 "$who.match" | sed 's/{"frame":\([0-9]*\),.*/\1/')
  [ "$last" -lt 15000 ] || fail "the $who's match did not end (last frame $last)"
done
cmp -s host.match guest.match || fail "the two windows' matches differ"
# The host's recording is the match alone (the menu and lobby before it
# are no part of what a replay plays), and plays back to the same trace.
"$bin" --headless --replay host.rec --trace replay.jsonl >replay.out 2>replay.err || fail "the replay failed: $(cat replay.err)"
cmp -s host.match replay.jsonl || fail "the replay of the host's recording differs from its match"
echo "room $code: both lobbies listed both; one match of $(wc -l <host.match) trace lines in both windows"
