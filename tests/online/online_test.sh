#!/usr/bin/env bash
# tests/online/online_test.sh BUILD_DIR MODE VARIANT
#
# A room on floorless-server at 127.0.0.1 and four headless clients with
# scripted play (the autopilot), all in this machine; the server, proxies
# and hostile peers stop by themselves. The verdicts are about traces only:
# the four clients' traces are byte for byte the same, and the same as an
# offline replay of the recording one of them wrote.
#
#   plain    the match as it is
#   proxy    every client behind its own delaying proxy (80 ms each way,
#            ±30 ms jitter, a different base per client); prints the input
#            delay each client felt
#   kill     the fourth client killed mid-match: the others finish, its seat
#            turns bot at the same frame on each, and its own trace is the
#            start of theirs
#   hostile  the plain match while hostile peers misbehave beside it: each
#            one is refused or dropped, with one server line each, and the
#            server's memory stays small; and a polite but unusual peer
#            (fragments, a ping, a close handshake) is served, not dropped
#   desync   one client and a peer whose state hashes are false: the client
#            reports the desync in its trace and on stderr, and fails
#   laggard  one client and a peer that stalls for 150 frames at a time and
#            then sends every command it owes at once, as a slow device
#            catching up does: neither is dropped, the client finishes
#   newer    a peer of a later version hosts the room in a mode this game
#            lacks: the server carries it, the client that joins leaves with
#            one line and exit 1
#   mistyped a client given a code that names no room says so and fails,
#            opening nothing; one given no code hosts
#   lobby    a host waits in its lobby past the idle limit, beside a peer
#            that says nothing and is let go at it; the host then plays
#   watch    two clients play; two more join the room while that match runs:
#            they watch it from its log (their traces open with the players'
#            whole trace), and play the room's next match together once the
#            first is over
#   restart  two clients; the server stopped by SIGTERM mid-match and started
#            again on its port: the clients try again, reach it, and leave
#            with one line that the room is gone
#   rejoin   four clients, the match paced by the server's clock (one client
#            behind a slow proxy); the fourth killed after its frame 240 and
#            started again with its saved claim: it catches up from the log,
#            is back in its seat at a frame the server announces, and its
#            trace is the others' from frame 1; a fifth device (another
#            claim) opening the room meanwhile watches, with the same trace,
#            and never gets the seat; the second client's proxy paused until
#            the server turns its seat bot, then resumed: its seat is back;
#            that proxy then cuts the connection: the client tries again by
#            itself and is back in its seat
set -euo pipefail
build=$1 mode=$2 variant=$3
bin=$build/floorless server=$build/floorless-server
source "$(dirname "$0")/harness.sh"
harness "$mode $variant" "online-$mode-$variant"

cd "$work"
# The hostile peers that get as far as a match play three of their own.
matches=1
[ "$variant" = hostile ] && matches=4
[ "$variant" = watch ] && matches=2
[ "$variant" = mistyped ] && matches=2
# A client stalled a few seconds by a busy machine is not taken for gone:
# leaving is tested by closing.
# The rejoin test's stall lasts until the silent limit (180 frames: 3 s).
extra=(--silent-frames 1800)
[ "$variant" = rejoin ] && extra=()
[ "$variant" = lobby ] && extra+=(--idle-seconds 2)
"$server" --listen 127.0.0.1:0 --port-file port --matches $matches --lifetime 240 --rooms-per-address 6 \
  "${extra[@]}" 2>server.log &
server_pid=$!
pids+=($server_pid)
wait_for port
sport=$(cat port)
code=

# Client 1 hosts (no code: the room's code is its own, drawn and said on
# stderr); the others join that room by its code.
client() {  # client N PORT [SEATS]
  local n=$1 p=$2 seats=${3:-4} room=()
  [ "$n" = 1 ] || room=(--room "$code")
  "$bin" --headless --autopilot --mode "$mode" --server "ws://127.0.0.1:$p" "${room[@]}" --seats "$seats" \
    --data-dir "d$n" --trace "t$n.jsonl" --record "r$n.rec" >"c$n.out" 2>"c$n.err" &
  cpids[$n]=$!
  pids+=($!)
}
# Waits until client N is in the room; the first one's room code is read then.
in_room() {  # in_room N
  for _ in $(seq 1 100); do grep -q "in the room" "c$1.err" 2>/dev/null && break; sleep 0.05; done
  grep -q "in the room" "c$1.err" || fail "client $1 never got into the room"
  [ "$1" = 1 ] && code=$(sed -n 's/^floorless: room \([A-Z0-9]*\) on .*/\1/p' c1.err | head -1)
  [ -n "$code" ] || fail "client 1 said no room code"
}

declare -a cpids
if [ "$variant" = laggard ]; then
  client 1 "$sport" 2
  in_room 1
  "$build/tools/hostile" --port "$sport" --kind laggard --room "$code" >laggard.out 2>&1 || fail "the laggard: $(cat laggard.out)"
  wait "${cpids[1]}" || fail "the client beside a laggard exited $?"
  grep -q dropped server.log && fail "the server dropped someone: $(grep dropped server.log)"
  cat laggard.out
  exit 0
fi
if [ "$variant" = mistyped ]; then
  # A code that names no room: the client says so and fails, and no room
  # is opened under it; with no code a client hosts.
  rc=0
  "$bin" --headless --autopilot --mode "$mode" --server "ws://127.0.0.1:$sport" --room TESTRQQM \
    --data-dir d0 >c0.out 2>c0.err || rc=$?
  [ $rc = 1 ] || fail "a client given a code that names no room exited $rc, not 1"
  grep -q "^floorless: No room TESTRQQM: check the code" c0.err || fail "no line says there is no such room"
  grep -q "opened" server.log && fail "a room was opened for a mistyped code: $(grep opened server.log)"
  # A code with a seat count asks for that room by name: it is opened.
  "$bin" --headless --autopilot --mode "$mode" --server "ws://127.0.0.1:$sport" --room TESTRQQN --seats 1 \
    --data-dir d9 >c9.out 2>c9.err || fail "a client opening room TESTRQQN by name exited $?"
  grep -q "room TESTRQQN opened" server.log || fail "a code with --seats did not open its room"
  client 1 "$sport" 1
  wait "${cpids[1]}" || fail "a client hosting a room of one exited $?"
  in_room 1
  grep -q "room $code opened" server.log || fail "the host's room $code was never opened"
  echo "mistyped: $(grep 'No room' c0.err | sed 's/^floorless: //'); hosting without a code opened room $code"
  exit 0
fi
if [ "$variant" = lobby ]; then
  # The host waits in its lobby. A peer that opens a connection after it and
  # says nothing is let go at the idle limit; the host, in its lobby since
  # before that peer came, is still there, and plays once a friend joins.
  client 1 "$sport" 2
  in_room 1
  "$build/tools/hostile" --port "$sport" --kind mute --wait 30 >mute.out 2>&1 || fail "the mute peer: $(cat mute.out)"
  grep -q "dropped: joined no room in 2 seconds" server.log || fail "no line let the mute peer go"
  client 2 "$sport" 2
  for n in 1 2; do wait "${cpids[$n]}" || fail "client $n exited $?"; done
  [ "$(grep -c dropped server.log)" = 1 ] || fail "someone in the lobby was dropped: $(grep dropped server.log)"
  cmp -s t1.jsonl t2.jsonl || fail "the two clients' traces differ"
  echo "lobby: $(cat mute.out); the host waited in its lobby past the idle limit and played"
  exit 0
fi
if [ "$variant" = newer ]; then
  code=TESTRQQM
  "$build/tools/hostile" --port "$sport" --kind newer --room "$code" >newer.out 2>&1 &
  hpid=$!
  pids+=($hpid)
  for _ in $(seq 1 100); do grep -q "room $code opened" server.log 2>/dev/null && break; sleep 0.05; done
  grep -q "room $code opened" server.log || fail "the newer peer's room never opened"
  rc=0
  "$bin" --headless --autopilot --mode "$mode" --server "ws://127.0.0.1:$sport" --room "$code" \
    --data-dir d1 --trace t1.jsonl >c1.out 2>c1.err || rc=$?
  [ $rc = 1 ] || fail "a client in a room of an unknown mode exited $rc, not 1"
  grep -q "a kind this version of the game does not have" c1.err || fail "no line says the mode is unknown"
  wait "$hpid" || fail "the newer peer: $(cat newer.out)"
  echo "newer: $(sed 's/^floorless: //' c1.err | grep 'kind this version')"
  exit 0
fi
if [ "$variant" = desync ]; then
  "$bin" --headless --autopilot --mode "$mode" --server "ws://127.0.0.1:$sport" --seats 2 \
    --data-dir d1 --trace t1.jsonl >c1.out 2>c1.err &
  cpids[1]=$!
  pids+=($!)
  in_room 1
  "$build/tools/hostile" --port "$sport" --kind liar --room "$code" >liar.out 2>&1 || fail "the liar: $(cat liar.out)"
  rc=0
  wait "${cpids[1]}" || rc=$?
  [ $rc = 1 ] || fail "a client told of a desync exited $rc, not 1"
  grep -q '"event":"desync"' t1.jsonl || fail "no desync line in the trace"
  grep -q 'desync: the devices disagree' c1.err || fail "no desync line on stderr"
  echo "desync reported: $(grep -m1 '"event":"desync"' t1.jsonl)"
  exit 0
fi
if [ "$variant" = watch ]; then
  for n in 1 2; do
    client "$n" "$sport" 2
    in_room "$n"
  done
  for _ in $(seq 1 1200); do grep -q '"frame":240,' t1.jsonl 2>/dev/null && break; sleep 0.05; done
  grep -q '"frame":240,' t1.jsonl || fail "the first match never reached frame 240"
  # In order, so the third is the next match's host.
  for n in 3 4; do
    client "$n" "$sport" 2
    for _ in $(seq 1 100); do [ "$(grep -c 'waits for the next match' server.log)" -ge $((n - 2)) ] && break; sleep 0.05; done
  done
  status=0
  for n in 1 2 3 4; do wait "${cpids[$n]}" || { echo "client $n exited $?" >&2; status=1; }; done
  [ $status = 0 ] || fail "a client failed"
  [ "$(grep -c 'waits for the next match' server.log)" = 2 ] || fail "the late clients did not wait"
  grep -q 'opened again for 2 who waited' server.log || fail "the room did not open again for those who waited"
  cmp -s t1.jsonl t2.jsonl || fail "the first match's traces differ"
  cmp -s t3.jsonl t4.jsonl || fail "the next match's traces differ"
  # What they watched is the match, line for line, from its first frame.
  played=$(wc -l <t1.jsonl)
  head -n "$played" t3.jsonl | cmp -s - t1.jsonl || fail "what the late clients watched is not the match played"
  first=$(grep -m1 '"event":"begin"' t1.jsonl) next=$(sed -n "$((played + 1))p" t3.jsonl)
  echo "$next" | grep -q '"event":"begin"' || fail "no match of their own after the one watched: $next"
  [ "$first" != "$next" ] || fail "the late clients played the first match again"
  echo "$next" | grep -q '"people":2' || fail "the next match is not the two who waited: $next"
  "$bin" --headless --replay r3.rec --trace replay.jsonl >replay.out 2>replay.err || fail "the replay failed"
  tail -n +"$((played + 1))" t3.jsonl | cmp -s - replay.jsonl || fail "the offline replay's trace differs from the next match's"
  echo "watch: two joined while the match ran, waited, and played the next: $(sed 's/^floorless-server: //' server.log | grep -E 'waits|again|match of' | tr '\n' ';')"
  wait "$server_pid" || true
  exit 0
fi
if [ "$variant" = restart ]; then
  # Two clients; the server stopped with SIGTERM mid-match and started again
  # on its port: each client is told 1001 (going away), tries again, reaches
  # the new server, and leaves with one line that its room is gone.
  for n in 1 2; do
    client "$n" "$sport" 3
    in_room "$n"
  done
  # A third seat, held still (SIGSTOP) once the match begins: it sends
  # nothing, so the server's clock paces the match until its first command
  # is overdue (600 frames), and the match still runs when the server stops.
  "$build/tools/hostile" --port "$sport" --kind laggard --room "$code" >laggard.out 2>&1 &
  still=$!
  pids+=($still)
  for _ in $(seq 1 200); do grep -q "match of 3 people" server.log 2>/dev/null && break; sleep 0.05; done
  kill -STOP "$still"
  for _ in $(seq 1 1200); do grep -q '"frame":240,' t1.jsonl 2>/dev/null && break; sleep 0.05; done
  grep -q '"frame":240,' t1.jsonl || fail "the match never reached frame 240"
  kill -TERM "$server_pid"
  kill -CONT "$still"
  wait "$server_pid" || fail "the server stopped by SIGTERM exited $?"
  grep -q "going away" server.log || fail "the server did not say it goes away"
  for n in 1 2; do
    for _ in $(seq 1 200); do grep -q "reconnecting" "c$n.err" 2>/dev/null && break; sleep 0.05; done
    grep -q "reconnecting" "c$n.err" || fail "client $n did not try again"
  done
  "$server" --listen "127.0.0.1:$sport" --lifetime 60 2>server2.log &
  pids+=($!)
  for n in 1 2; do
    rc=0
    wait "${cpids[$n]}" || rc=$?
    [ $rc = 1 ] || fail "client $n, whose room is gone, exited $rc, not 1"
    grep -q "the room is gone" "c$n.err" || fail "client $n did not say its room is gone"
  done
  # Both came (the second of the same kind from one address is summed up).
  grep -q "entered room $code, which does not exist" server2.log ||
    fail "the new server did not hear both clients: $(cat server2.log)"
  echo "restart: $(grep -h -E 'reconnecting|room is gone' c1.err | sed 's/^floorless: //' | tr '\n' ';')"
  exit 0
fi
if [ "$variant" = rejoin ]; then
  # Waits (bounded: 50 ms steps, 120 s) for a line in a file.
  wait_line() {  # wait_line FILE PATTERN WHAT
    for _ in $(seq 1 2400); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.05; done
    fail "never: $3"
  }
  proxy() {  # proxy N DELAY: a proxy to the server for client N; its port in proxyN
    "$build/tools/delayproxy" --to "$sport" --port-file "proxy$1" --delay "$2" --jitter 0 --lifetime 280 \
      2>"proxy$1.err" &
    proxies[$1]=$!
    pids+=($!)
    wait_for "proxy$1"
  }
  declare -a proxies
  # Client 1's commands always come after their frame's tick (60 ms each
  # way against an input delay of 67 ms), so the server's clock paces the
  # match: it runs long enough for every step below.
  proxy 1 60
  proxy 2 1
  for n in 1 2 3 4; do
    p=$sport
    [ "$n" -le 2 ] && p=$(cat "proxy$n")
    client "$n" "$p"
    in_room "$n"
  done
  wait_line t4.jsonl '"frame":240,' "the fourth client at frame 240"
  kill -9 "${cpids[4]}"
  wait "${cpids[4]}" 2>/dev/null || true
  cp t4.jsonl t4-killed.jsonl
  wait_line server.log "seat 3 turns bot" "the killed client's seat turned bot"
  # Another device (its own claim) opens the room: it watches, the seat stays a bot.
  "$bin" --headless --autopilot --mode "$mode" --server "ws://127.0.0.1:$sport" --room "$code" \
    --data-dir d5 --trace t5.jsonl >c5.out 2>c5.err &
  cpids[5]=$!
  pids+=($!)
  wait_line c5.err "caught up" "the watcher caught up"
  grep -q "watching it" c5.err || fail "the fifth device did not watch: $(grep under c5.err)"
  grep -q "rejoins" server.log && fail "a device with another claim took the seat: $(grep rejoins server.log)"
  # The killed client again, with its saved claim (the same data folder).
  mv t4.jsonl t4-first.jsonl
  client 4 "$sport"
  wait_line server.log "seat 3 is back at frame" "the rejoining client's seat back"
  # A stall: the second client's proxy holds everything until its seat is a bot.
  kill -USR1 "${proxies[2]}"
  wait_line server.log "seat 1 is silent" "the stalled client's seat turned bot"
  kill -USR2 "${proxies[2]}"
  wait_line server.log "seat 1 is back at frame" "the stalled client's seat back"
  # A drop: the proxy cuts the second client's connection; the client tries
  # again by itself, with its claim and the frame it holds, and is back.
  kill -HUP "${proxies[2]}"
  wait_line server.log "seat 1 rejoins" "the cut client rejoining"
  wait_line c2.err "reconnected at frame" "the cut client reconnected"
  for _ in $(seq 1 2400); do [ "$(grep -c 'seat 1 is back at frame' server.log)" -ge 2 ] && break; sleep 0.05; done
  [ "$(grep -c 'seat 1 is back at frame' server.log)" -ge 2 ] || fail "never: the cut client's seat back"
  status=0
  for n in 1 2 3 4 5; do wait "${cpids[$n]}" || { echo "client $n exited $?" >&2; status=1; }; done
  [ $status = 0 ] || fail "a client failed"
  for n in 2 3 4 5; do cmp -s t1.jsonl "t$n.jsonl" || fail "the traces of clients 1 and $n differ"; done
  lines=$(wc -l <t4-killed.jsonl)
  head -n $((lines - 1)) t4-killed.jsonl | cmp -s - <(head -n $((lines - 1)) t1.jsonl) ||
    fail "the killed client's trace is not the start of the others'"
  back=$(grep '"event":"back"' t1.jsonl | grep -m1 '"seat":3') || fail "no trace line has seat 3 back"
  grep '"event":"back"' t1.jsonl | grep -q '"seat":1' || fail "no trace line has seat 1 back"
  grep -q '"event":"desync"' t1.jsonl && fail "a desync was reported"
  "$bin" --headless --replay r4.rec --trace replay.jsonl >replay.out 2>replay.err || fail "the replay failed"
  cmp -s t1.jsonl replay.jsonl || fail "the offline replay of the rejoined client's recording differs"
  echo "$mode rejoin: 5 traces identical and equal to the replay; $(sed 's/^floorless-server: room [A-Z0-9]*: //' server.log |
    grep -E 'turns bot|silent|rejoins|is back|watches' | tr '\n' ';')"
  echo "catch-up: rejoiner $(grep 'caught up' c4.err | sed 's/^floorless: //'); watcher $(grep 'caught up' c5.err | sed 's/^floorless: //')"
  wait "$server_pid" || true
  exit 0
fi
for n in 1 2 3 4; do
  p=$sport
  if [ "$variant" = proxy ]; then
    # 60, 80, 100 and 120 ms each way, every chunk ±30 ms.
    "$build/tools/delayproxy" --to "$sport" --port-file "proxy$n" --delay $((40 + 20 * n)) --jitter 30 --seed "$n" \
      --lifetime 240 2>/dev/null &
    pids+=($!)
    wait_for "proxy$n"
    p=$(cat "proxy$n")
  fi
  client "$n" "$p"
  # Join in order, so the seats are 0..3 as numbered here.
  in_room "$n"
done

if [ "$variant" = hostile ]; then
  for kind in oversized malformed text rejoin flood seat neverread rooms polite; do
    "$build/tools/hostile" --port "$sport" --kind "$kind" >"h-$kind.out" 2>&1 &
    hpids+=($!)
  done
fi

if [ "$variant" = kill ]; then
  # A second after "GO!" by the fourth client's own trace (its hash line of
  # frame 240): the match is running and nobody can be done yet, since a
  # headless client may run on a few hundred frames before the kill lands.
  for _ in $(seq 1 1200); do grep -q '"frame":240,' t4.jsonl 2>/dev/null && break; sleep 0.05; done
  grep -q '"frame":240,' t4.jsonl || fail "the fourth client never reached frame 240"
  kill -9 "${cpids[4]}"
  wait "${cpids[4]}" 2>/dev/null || true
fi

status=0
for n in 1 2 3; do wait "${cpids[$n]}" || { echo "client $n exited $?" >&2; status=1; }; done
[ "$variant" = kill ] || wait "${cpids[4]}" || { echo "client 4 exited $?" >&2; status=1; }
[ $status = 0 ] || fail "a client failed"

last=4
[ "$variant" = kill ] && last=3
for n in $(seq 2 $last); do cmp -s t1.jsonl "t$n.jsonl" || fail "the traces of clients 1 and $n differ"; done
grep -q '"event":"hash"' t1.jsonl || fail "no state hashes in the trace"
grep -q '"event":"desync"' t1.jsonl && fail "a desync was reported"
"$bin" --headless --replay r1.rec --trace replay.jsonl >replay.out 2>replay.err || fail "the replay failed"
cmp -s t1.jsonl replay.jsonl || fail "the offline replay's trace differs from the match's"
echo "$mode $variant: $last traces identical and equal to the offline replay ($(grep -c '"event":"hash"' t1.jsonl) hashes)"

case $variant in
  proxy)
    for n in 1 2 3 4; do echo "client $n (±30 ms around $((40 + 20 * n)) ms): $(grep 'input delay felt' "c$n.err" | sed 's/^floorless: //')"; done
    ;;
  kill)
    bot=$(grep '"event":"bot"' t1.jsonl) || fail "the killed client's seat never turned bot"
    echo "$bot" | grep -q '"seat":3' || fail "the wrong seat turned bot: $bot"
    echo "seat 3 turned bot: $bot"
    # Everything the killed client traced, the others traced the same.
    lines=$(wc -l <t4.jsonl)
    head -n $((lines - 1)) t4.jsonl | cmp -s - <(head -n $((lines - 1)) t1.jsonl) ||
      fail "the killed client's trace is not the start of the others'"
    ;;
  hostile)
    hs=0
    for p in "${hpids[@]}"; do wait "$p" || hs=1; done
    cat h-*.out
    [ $hs = 0 ] || fail "a hostile peer was not refused"
    # The peers that got a match of their own may still be in it: the
    # server is done with what the test needs.
    kill -TERM "$server_pid" 2>/dev/null || true
    wait "$server_pid" || true
    rss=$(sed -n 's/.*peak memory \([0-9]*\) kB/\1/p' server.log)
    echo "server's peak memory: ${rss:-?} kB"
    [ -n "$rss" ] && [ "$rss" -lt 65536 ] || fail "the server's memory grew to ${rss:-?} kB"
    # One line for each of the eight peers: two dropped for the same
    # reason from one address are one line and a count.
    grep 'dropped' server.log
    dropped=$(grep 'dropped' server.log | grep -vc 'more like it' || true)
    more=$(sed -n 's/.*dropped.*: \([0-9]*\) more like it.*/\1/p' server.log | awk '{s += $1} END {print s + 0}')
    [ $((dropped + more)) = 8 ] || fail "expected one line or count for each of 8 hostile peers, got $dropped + $more"
    ;;
esac
wait "$server_pid" || true
