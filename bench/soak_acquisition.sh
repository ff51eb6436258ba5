#!/usr/bin/env bash
# Soak run of the acquisition, outside `make test` (see README, "Soak run").
#
#   bench/soak_acquisition.sh [BUILD_DIR] [SECONDS]      (defaults: build, 600)
#
# qor-cli records two simulated recorders for SECONDS at one row a second:
#   - an NHD version-1 recorder over a pseudo-terminal (Modbus RTU) that drops
#     replies, corrupts CRCs and splits frames;
#   - a UHD recorder over loopback TCP that drops replies and splits frames, and
#     closes the connection halfway through (qor-cli resumes the same file).
# Each file must then hold one row per save slot (SECONDS rows, up to two fewer for
# the start-up or one more for the last slot begun; in the UHD file no two rows
# closer than half a slot or further apart than one and a half), with every
# counted row readable.
# Finally recordings are killed with SIGKILL at random moments: each file must
# open with every counted row readable.
set -euo pipefail

BUILD=${1:-build}
SECS=${2:-600}
SIM="$BUILD/tools/recsim/qor-recsim"
CLI="$BUILD/tools/cli/qor-cli"
for exe in "$SIM" "$CLI"; do
  [[ -x "$exe" ]] || { echo "missing $exe (build first)"; exit 2; }
done

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [[ -n "${SOAK_KEEP:-}" ]] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "SOAK FAILED: $*"; exit 1; }

# start_sim NAME ARGS...: a simulator reading commands from a FIFO kept open on fd
# named NAME_fd; waits for its "ready".
start_sim() {
  local name=$1 fd
  shift
  mkfifo "$work/$name.in"
  "$SIM" "$@" <"$work/$name.in" >"$work/$name.out" 2>&1 &
  pids+=($!)
  exec {fd}>"$work/$name.in"
  printf -v "${name}_fd" '%s' "$fd"
  for _ in $(seq 100); do
    grep -q '^ready' "$work/$name.out" && return 0
    sleep 0.1
  done
  cat "$work/$name.out"
  fail "simulator $name did not start"
}

rows_of() { "$CLI" info "$1" | sed -n 's/.*"rows":\([0-9]*\).*/\1/p'; }

# Every counted row of FILE reads: dump prints a header and one line per row.
check_readable() {
  local file=$1 rows lines
  rows=$(rows_of "$file") || fail "$file does not open"
  lines=$("$CLI" dump "$file" | wc -l) || fail "$file: rows do not read"
  [[ $lines -eq $((rows + 1)) ]] || fail "$file: $rows rows counted, $((lines - 1)) read"
  echo "$rows"
}

echo "soak: $SECS s, work folder $work"
start_sim rtu --recorder kind=nhd1,channels=8,shape=sine,drop=40,badcrc=37,split=11,chunks=3,gap=5 --pty
start_sim tcp --recorder kind=uhd,channels=16,shape=noise,drop=40,split=11,chunks=4,gap=5 --tcp 127.0.0.1:0
pty=$(sed -n 's/^pty //p' "$work/rtu.out")
tcp=$(sed -n 's/^tcp //p' "$work/tcp.out")

"$CLI" record --serial "$pty" --baud 115200 --addr 1 --timeout 500 --seconds "$SECS" --interval 1 --kind nhd \
  --break keep --out "$work/rtu.NHD" >"$work/rtu.rows" 2>"$work/rtu.err" &
rtu_rec=$!
pids+=($rtu_rec)
"$CLI" record --tcp "$tcp" --addr 1 --timeout 500 --seconds "$SECS" --interval 1 --kind uhd \
  --break keep --out "$work/tcp.UHD" >"$work/tcp.rows" 2>"$work/tcp.err" &
tcp_rec=$!
pids+=($tcp_rec)

# Halfway: the TCP recorder closes the connection once, then goes on as before.
sleep $((SECS / 2))
echo "fault 1 close=1" >&"$tcp_fd"
for _ in $(seq 100); do
  grep -q "connection lost" "$work/tcp.err" && break
  sleep 0.05
done
echo "fault 1 close=0" >&"$tcp_fd"

wait "$rtu_rec" || { cat "$work/rtu.err"; fail "RTU recording ended with an error"; }
wait "$tcp_rec" || { cat "$work/tcp.err"; fail "TCP recording ended with an error"; }
grep -q "connection lost, resuming" "$work/tcp.err" || fail "the TCP connection was not lost and resumed"

for f in rtu.NHD tcp.UHD; do
  n=$(check_readable "$work/$f")
  (( n >= SECS - 2 && n <= SECS + 1 )) || fail "$f: $n rows for $SECS save slots"
  echo "$f: $n rows, all readable"
done
# UHD rows carry their own times: one row per slot, no gap, no double.
"$CLI" dump "$work/tcp.UHD" | awk -F, 'NR > 1 {
    split($2, d, /[- :]/); t = d[4] * 3600 + d[5] * 60 + d[6]; gap = t - prev;
    if (gap < -43200) gap += 86400;  # past midnight
    if (NR > 2 && (gap < 0.5 || gap > 1.5)) { printf "rows %d and %d are %.3f s apart\n", NR - 3, NR - 2, gap; bad = 1 }
    prev = t } END { exit bad }' || fail "tcp.UHD: a save slot is missing or doubled"

# SIGKILL at random moments.
for i in 1 2 3 4 5 6; do
  kind=$([[ $((i % 2)) -eq 0 ]] && echo uhd || echo nhd)
  out="$work/killed$i.$kind"
  "$CLI" record --tcp "$tcp" --addr 1 --seconds 3600 --interval 1 --kind "$kind" --break keep --out "$out" \
    >"$work/killed$i.rows" 2>/dev/null &
  rec=$!
  for _ in $(seq 200); do
    [[ $(wc -l <"$work/killed$i.rows") -ge 2 ]] && break
    sleep 0.05
  done
  sleep "0.$((RANDOM % 1000))"
  kill -9 "$rec"
  wait "$rec" 2>/dev/null || true
  n=$(check_readable "$out")
  (( n >= 2 )) || fail "$out: only $n rows after the kill"
  echo "killed$i.$kind: $n rows, all readable"
done
echo "SOAK PASSED"
