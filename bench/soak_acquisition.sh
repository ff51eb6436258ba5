#!/usr/bin/env bash
# Soak run of the acquisition, outside `make test` (see CONTRIBUTING.md, "Soak run";
# its last figures are in docs/performance.md).
#
#   bench/soak_acquisition.sh [BUILD_DIR] [SECONDS] [KILLS]     (defaults: build, 600, 24)
#
# qor-cli records three simulated recorders for SECONDS at one row a second:
#   - an NHD version-1 recorder over a pseudo-terminal (Modbus RTU) that drops
#     replies, corrupts CRCs and splits frames, into an NHD file;
#   - a UHD recorder over loopback TCP that drops replies and splits frames and
#     closes the connection instead of every k-th reply, k changing every eighth
#     of the run through 2, 3, 5, 7, 11, 30, 60 and 1 (every reply: nothing comes
#     for a while), into a UHD file;
#   - a UHD recorder over loopback TCP that closes the connection instead of every
#     k-th reply with the same changing k, into an NHD file, whose rows are timed
#     by their index alone (a ramp: each value must sit on its row's second).
# Each file must then hold one row per save slot: never more rows than slots
# (SECONDS, one more for the last slot begun), at most two fewer for the start-up;
# in the UHD file no two rows closer than half a slot or further apart than one and
# a half; slots missed while the connection was down are break rows ("-.--"), and
# every counted row is readable.
# Then KILLS recordings are killed with SIGKILL at random moments from 0 s on (a
# third of them in the first 0.1 s), half of them over an existing file: each
# target must be missing, the file it was before, or a file that opens with every
# counted row readable.
set -euo pipefail

BUILD=${1:-build}
SECS=${2:-600}
KILLS=${3:-24}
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
  [[ -n $rows ]] || fail "$file does not open"
  lines=$("$CLI" dump "$file" | wc -l) || fail "$file: rows do not read"
  [[ $lines -eq $((rows + 1)) ]] || fail "$file: $rows rows counted, $((lines - 1)) read"
  echo "$rows"
}

breaks_of() { "$CLI" dump "$1" | awk -F, 'NR > 1 && $3 == "-.--"' | wc -l; }

echo "soak: $SECS s, $KILLS kills, work folder $work"
start_sim rtu --recorder kind=nhd1,channels=8,shape=sine,drop=40,badcrc=37,split=11,chunks=3,gap=5 --pty
start_sim tcp --recorder kind=uhd,channels=16,shape=noise,drop=40,split=11,chunks=4,gap=5 --tcp 127.0.0.1:0
start_sim cls --recorder kind=uhd,channels=3,shape=ramp,low=0,high=1000,period=1000,point=2 --tcp 127.0.0.1:0
pty=$(sed -n 's/^pty //p' "$work/rtu.out")
tcp=$(sed -n 's/^tcp //p' "$work/tcp.out")
cls=$(sed -n 's/^tcp //p' "$work/cls.out")

"$CLI" record --serial "$pty" --baud 115200 --addr 1 --timeout 500 --seconds "$SECS" --interval 1 --kind nhd \
  --break keep --out "$work/rtu.NHD" >"$work/rtu.rows" 2>"$work/rtu.err" &
rtu_rec=$!
pids+=($rtu_rec)
"$CLI" record --tcp "$tcp" --addr 1 --timeout 500 --seconds "$SECS" --interval 1 --kind uhd \
  --break keep --out "$work/tcp.UHD" >"$work/tcp.rows" 2>"$work/tcp.err" &
tcp_rec=$!
pids+=($tcp_rec)
"$CLI" record --tcp "$cls" --addr 1 --timeout 500 --seconds "$SECS" --interval 1 --kind nhd \
  --break blank --out "$work/cls.NHD" >"$work/cls.rows" 2>"$work/cls.err" &
cls_rec=$!
pids+=($cls_rec)

# Reconnect faults: every eighth of the run another k. close=1 closes every
# connection at its first reply: no sample comes, the break action (keep) takes
# over (keep: the last sample; blank: break rows), and the minute's retry finds
# the recorder back or not.
ks=(2 3 5 7 11 30 60 1)
for k in "${ks[@]}"; do
  echo "fault 1 drop=40,split=11,chunks=4,gap=5,close=$k" >&"$tcp_fd"
  echo "fault 1 close=$k" >&"$cls_fd"
  sleep $((SECS / 8))
done
echo "fault 1 drop=40,split=11,chunks=4,gap=5,close=0" >&"$tcp_fd"
echo "fault 1 close=0" >&"$cls_fd"

wait "$rtu_rec" || { cat "$work/rtu.err"; fail "RTU recording ended with an error"; }
wait "$tcp_rec" || { cat "$work/tcp.err"; fail "TCP recording ended with an error"; }
wait "$cls_rec" || { cat "$work/cls.err"; fail "closing TCP recording ended with an error"; }

for f in rtu.NHD tcp.UHD cls.NHD; do
  n=$(check_readable "$work/$f")
  (( n <= SECS + 1 )) || fail "$f: $n rows for $SECS save slots (more rows than slots)"
  (( n >= SECS - 2 )) || fail "$f: $n rows for $SECS save slots (slots without a row)"
  echo "$f: $n rows for $SECS slots, all readable, $(breaks_of "$work/$f") break rows"
done
# UHD rows carry their own times: one row per slot, no gap, no double.
"$CLI" dump "$work/tcp.UHD" | awk -F, 'NR > 1 {
    split($2, d, /[- :]/); t = d[4] * 3600 + d[5] * 60 + d[6]; gap = t - prev;
    if (gap < -43200) gap += 86400;  # past midnight
    if (NR > 2 && (gap < 0.5 || gap > 1.5)) { printf "rows %d and %d are %.3f s apart\n", NR - 3, NR - 2, gap; bad = 1 }
    prev = t } END { exit bad }' || fail "tcp.UHD: a save slot is missing or doubled"
# The ramp climbs by one a second: in the NHD file, timed by row index alone, each
# value that is not a break lies within a few slots of its row's own second.
"$CLI" dump "$work/cls.NHD" | awk -F, 'NR > 1 && $3 != "-.--" {
    split($2, d, /[- :]/); t = d[4] * 3600 + d[5] * 60 + d[6];
    if (first == "") { first = t; v0 = $3 }
    drift = ($3 - v0) - (t - first); if (drift < 0) drift = -drift;
    if ($3 >= v0 && drift > 3) { printf "row %d: value %s at %s drifts %.1f s\n", NR - 2, $3, $2, drift; bad = 1 }
  } END { exit bad }' || fail "cls.NHD: rows are not on their slots"

# SIGKILL at random moments from 0 s on, half of them over an existing file.
cp "$work/cls.NHD" "$work/old.NHD"
cp "$work/tcp.UHD" "$work/old.UHD"
echo "fault 1 close=5" >&"$cls_fd"
empty=0 kept=0 opened=0
for i in $(seq "$KILLS"); do
  kind=$([[ $((i % 2)) -eq 0 ]] && echo UHD || echo NHD)
  out="$work/killed$i.$kind"
  existing=$(( (i / 2) % 2 ))
  [[ $existing -eq 1 ]] && cp "$work/old.$kind" "$out"
  if (( i % 3 == 0 )); then delay=$(printf '0.%03d' $((RANDOM % 100))); else delay=$(printf '%d.%03d' $((RANDOM % 3)) $((RANDOM % 1000))); fi
  "$CLI" record --tcp "$cls" --addr 1 --seconds 3600 --interval 1 --kind "$kind" --break keep --out "$out" \
    >/dev/null 2>&1 &
  rec=$!
  sleep "$delay"
  kill -9 "$rec"
  wait "$rec" 2>/dev/null || true
  if [[ ! -e $out ]]; then
    empty=$((empty + 1))
    echo "killed$i.$kind at ${delay} s: no file"
  elif [[ $existing -eq 1 ]] && cmp -s "$out" "$work/old.$kind"; then
    kept=$((kept + 1))
    echo "killed$i.$kind at ${delay} s: the existing file, untouched"
  else
    n=$(check_readable "$out")
    (( n >= 1 )) || fail "$out: a new file with no row after the kill at $delay s"
    opened=$((opened + 1))
    echo "killed$i.$kind at ${delay} s: $n rows, all readable"
  fi
done
echo "kills: $KILLS ($empty no file, $kept existing file untouched, $opened new file that opens)"
echo "SOAK PASSED"
