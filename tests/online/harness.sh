# Sourced by the online test scripts: a work folder of their own, every
# process they start (put in `pids`) stopped at the end, bounded waits, and
# a failure that shows the end of every log.
#   harness LABEL NAME   make $work (named after NAME) and say LABEL on failure
pids=()
harness() {
  label=$1
  work=$(mktemp -d "${TMPDIR:-/tmp}/$2.XXXXXX")
  trap cleanup EXIT
}
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  if [ "${KEEP:-0}" = 1 ]; then echo "kept $work"; else rm -rf "$work"; fi
}
fail() {
  echo "FAIL ($label): $*" >&2
  for f in "$work"/*.err "$work"/server.log; do
    [ -f "$f" ] && { echo "--- $f" >&2; grep -v ALSA "$f" | tail -6 >&2; }
  done
  exit 1
}
# Waits (bounded: 100 ms steps, 60 s) until FILE exists and is not empty.
wait_for() {  # wait_for FILE [WHAT, for the failure]
  for _ in $(seq 1 600); do [ -s "$1" ] && return 0; sleep 0.1; done
  fail "${2:-nothing came in $1}"
}
