#!/usr/bin/env bash
# bench/rejoin.sh BUILD_DIR MODE FRAME
#
# How long a device takes to catch up when it rejoins a running match at
# FRAME: a room on 127.0.0.1 with two autopilot clients, the match paced by
# the server's clock (the first client behind a 60 ms proxy); the second is
# killed once its trace passes FRAME and started again with its claim. It
# prints the rejoiner's own line: the frame it caught up at and the time from
# its Begin to then (receiving the log and running it undrawn). A match that
# ends before FRAME says so. Everything stops by itself.
set -euo pipefail
build=$1 mode=$2 frame=$3
bin=$build/floorless server=$build/floorless-server
source "$(dirname "$0")/../tests/online/harness.sh"
harness "$mode rejoin at $frame" "bench-rejoin-$mode-$frame"
cd "$work"
"$server" --listen 127.0.0.1:0 --port-file port --matches 1 --lifetime 280 2>server.log &
pids+=($!)
wait_for port
sport=$(cat port)
"$build/tools/delayproxy" --to "$sport" --port-file proxy --delay 60 --jitter 0 --lifetime 280 2>/dev/null &
pids+=($!)
wait_for proxy
client() {  # client N PORT
  "$bin" --headless --autopilot --mode "$mode" --server "ws://127.0.0.1:$2" --room BENCHRQQ --seats 2 \
    --data-dir "d$1" --trace "t$1.jsonl" >/dev/null 2>"c$1.err" &
  cpids[$1]=$!
  pids+=($!)
}
declare -a cpids
client 1 "$(cat proxy)"
for _ in $(seq 1 200); do grep -q "in the room" c1.err 2>/dev/null && break; sleep 0.05; done
client 2 "$sport"
# Past FRAME by the second client's own hash lines (one a second).
hash=$(((frame + 59) / 60 * 60))
for _ in $(seq 1 4800); do
  grep -q "\"frame\":$hash," t2.jsonl 2>/dev/null && break
  kill -0 "${cpids[2]}" 2>/dev/null || fail "the match ended before frame $frame"
  sleep 0.05
done
grep -q "\"frame\":$hash," t2.jsonl || fail "never reached frame $frame"
kill -9 "${cpids[2]}"
wait "${cpids[2]}" 2>/dev/null || true
for _ in $(seq 1 200); do grep -q "seat 1 turns bot" server.log && break; sleep 0.05; done
mv t2.jsonl t2-first.jsonl
client 2 "$sport"
for _ in $(seq 1 1200); do grep -q "caught up" c2.err 2>/dev/null && break; sleep 0.05; done
line=$(grep "caught up" c2.err) || fail "the rejoiner never caught up"
echo "$mode, rejoined at frame $frame: ${line#floorless: }"
