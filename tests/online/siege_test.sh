#!/usr/bin/env bash
# tests/online/siege_test.sh BUILD_DIR SECONDS [figures]
#
# floorless-server on 127.0.0.1, its file handles limited to 1024, under
# the storms of tools/hostile one after another (SECONDS each), beside real
# rooms of two headless autopilot clients, one room after another while the
# storms last, and beside a probe (another client timing its round trips).
# Each storm comes from loopback addresses of its own (127.0.0.N).
#
# The verdicts are about behaviour: every storm refused or dropped as the
# limits say, the server's lines about each one the first of its kind and
# a count, never a line each; no accept ever failed; every real room
# finished with its two traces identical; and at the end nothing closed is
# still kept. With `figures` (scripts/siege, the long version) the figures
# are judged too: the server's memory under 64 MB throughout, and the
# probe's round trip p99 under 5 ms beside each storm.
set -euo pipefail
build=$1 seconds=$2 figures=${3:-}
bin=$build/floorless server=$build/floorless-server hostile=$build/tools/hostile
source "$(dirname "$0")/harness.sh"
harness "siege" "online-siege"
cd "$work"

(
  ulimit -n 1024
  exec "$server" --listen 127.0.0.1:0 --port-file port --lifetime 1200 --silent-frames 1800 2>server.log
) &
server_pid=$!
pids+=($server_pid)
wait_for port
sport=$(cat port)

# Real rooms, one after another until the storms are over (the file
# `over`); none starts while a storm holds every connection (`full`).
# The file `state` says which: starting (said before `full` is looked at),
# begun (both in the match) or paused (for a storm that holds everything).
say() { echo "$1" >state.tmp && mv state.tmp state; }
rooms() {
  local n=0
  while [ ! -e over ] || [ $n = 0 ]; do
    say starting
    [ -e full ] && say paused
    for _ in $(seq 1 600); do [ -e full ] || break; sleep 0.1; done
    n=$((n + 1))
    local code='' ok=1
    # The first hosts (no code); the second joins the room it opened.
    "$bin" --headless --autopilot --mode battle --server "ws://127.0.0.1:$sport" --seats 2 \
      --data-dir "d$n-1" --trace "t$n-1.jsonl" >"c$n-1.out" 2>"c$n-1.err" &
    c1=$!
    for _ in $(seq 1 200); do
      code=$(sed -n 's/^floorless: room \([A-Z0-9]*\) on .*/\1/p' "c$n-1.err" 2>/dev/null | head -1)
      [ -n "$code" ] && break
      sleep 0.05
    done
    "$bin" --headless --autopilot --mode battle --server "ws://127.0.0.1:$sport" --room "${code:-NOROOM22}" --seats 2 \
      --data-dir "d$n-2" --trace "t$n-2.jsonl" >"c$n-2.out" 2>"c$n-2.err" &
    c2=$!
    local begun=0
    for _ in $(seq 1 200); do
      [ "$(cat "c$n-1.err" "c$n-2.err" 2>/dev/null | grep -c 'the match begins')" = 2 ] && begun=1 && break
      sleep 0.05
    done
    [ $begun = 1 ] || kill "$c1" "$c2" 2>/dev/null || true
    say begun
    wait "$c1" || ok=0
    wait "$c2" || ok=0
    if [ $ok = 1 ] && cmp -s "t$n-1.jsonl" "t$n-2.jsonl" && grep -q '"event":"hash"' "t$n-1.jsonl"; then
      echo "room $n ($code): finished, traces identical" >>rooms.out
    else
      echo "room $n ($code): FAILED" >>rooms.out
    fi
    # A room a second or two apart: two real people who join from one
    # address are no storm of their own.
    sleep 2
  done
}
rooms &
rooms_pid=$!
pids+=($rooms_pid)

# The server's memory, five times a second, the most kept.
(
  most=0
  while kill -0 "$server_pid" 2>/dev/null; do
    rss=$(sed -n 's/^VmRSS:[[:space:]]*\([0-9]*\) kB/\1/p' "/proc/$server_pid/status" 2>/dev/null || true)
    [ -n "$rss" ] && [ "$rss" -gt "$most" ] && most=$rss && echo "$most" >rss.max
    sleep 0.2
  done
) &
pids+=($!)
for _ in $(seq 1 200); do grep -q begun state 2>/dev/null && break; sleep 0.05; done

# One storm beside a probe: the storm's own verdict (its exit status), and
# the line the server must have written of it.
#   storm N KIND FROM ADDRESSES SECONDS LINE
probes=()
storm() {
  local n=$1 kind=$2 from=$3 addresses=$4 secs=$5 line=$6
  "$hostile" --port "$sport" --kind probe --seconds "$((secs + 1))" --from $((50 + n)) >"probe-$n.out" 2>&1 &
  local probe=$!
  pids+=($probe)
  sleep 0.5  # the probe is in before the storm
  local rc=0
  "$hostile" --port "$sport" --kind "$kind" --from "$from" --addresses "$addresses" --seconds "$secs" \
    >"h-$n.out" 2>&1 || rc=$?
  wait "$probe" || true
  echo "$(cat "h-$n.out") | $(sed 's/^hostile //' "probe-$n.out")"
  [ $rc = 0 ] || fail "the $kind storm: $(cat "h-$n.out")"
  grep -q -- "$line" server.log || fail "no line for the $kind storm: '$line'"
  probes+=("$n")
}

# The storms: one for each way an open port was brought down.
#      kind         from  addresses  seconds        the server's line of it
storm 1 churn        11   4          "$seconds"     "refused at once: connecting too fast"
storm 2 guess        41   1          "$seconds"     "too many tries at room codes"
storm 3 pingflood    31   1          "$seconds"     "flooding: pings"
storm 4 profileflood 32   1          "$seconds"     "flooding: lobby messages"
storm 5 handshakes   33   1          "$seconds"     "a bad handshake"
storm 6 hold         21   1          "$seconds"     "refused at once: "
# Sixteen addresses of 64 connections each are more than the server holds
# with 1024 file handles: it refuses at its cap, and no accept ever fails.
touch full
for _ in $(seq 1 200); do grep -qE 'paused|begun' state && break; sleep 0.05; done
storm 7 hold         60   16         "$((seconds > 8 ? seconds : 8))" "the server has all the connections it can hold"
rm -f full
touch over

for _ in $(seq 1 3000); do kill -0 "$rooms_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$rooms_pid" 2>/dev/null && fail "the rooms never finished"
cat rooms.out
grep -q FAILED rooms.out && fail "a room beside the storms failed"
kill -TERM "$server_pid"
wait "$server_pid" || true

grep -q "an accept failed" server.log && fail "an accept failed: $(grep -m1 'an accept failed' server.log)"
# Each kind of refusal from one address: its first line and counts, never a line each.
most=$(grep -o 'floorless-server: 127\.0\.0\.[0-9]*' server.log | sort | uniq -c | sort -rn | head -1)
echo "most lines about one address: $most ($(wc -l <server.log) lines in all)"
[ "$(echo "$most" | awk '{print $1}')" -le 60 ] || fail "too many lines about one address: $most"
grep -q "more like it" server.log || fail "no count of refusals like the first"
kept=$(sed -n 's/.*connections open and \([0-9]*\) closed ones still kept.*/\1/p' server.log)
[ "$kept" = 0 ] || fail "closed connections still kept at the end: ${kept:-?}"
echo "server's memory at most: $(cat rss.max) kB"

if [ "$figures" = figures ]; then
  [ "$(cat rss.max)" -lt 65536 ] || fail "the server's memory grew to $(cat rss.max) kB"
  for n in "${probes[@]}"; do
    p99=$(sed -n 's/.*p99 \([0-9.]*\) ms.*/\1/p' "probe-$n.out")
    awk -v p="$p99" 'BEGIN {exit !(p < 5)}' || fail "beside storm $n the probe's p99 was ${p99:-?} ms: $(cat "h-$n.out")"
  done
fi
echo "siege: every storm refused, every room finished"
