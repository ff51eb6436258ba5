#!/usr/bin/env bash
# A second start given a file hands the file to the running instance and ends; the
# first instance then has the file open.
# usage: single_instance_test.sh BUILD_DIR   (QT_QPA_PLATFORM=offscreen)
set -euo pipefail
build=$1
tmp=$(mktemp -d)
first=
cleanup() {
  if [ -n "$first" ] && kill -0 "$first" 2>/dev/null; then
    kill -TERM "$first" 2>/dev/null || true
    for _ in $(seq 1 300); do kill -0 "$first" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$first" 2>/dev/null || true
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# A private runtime and temporary folder: the instance lock and socket of this test
# meet no other program of this user.
export XDG_RUNTIME_DIR=$tmp/run TMPDIR=$tmp/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
"$build/tools/cli/qor-cli" make-sample "$tmp/Boiler.NHD" --kind nhd --channels 2 --rows 50 --interval 1 >/dev/null

"$build/qor" --home "$tmp/home" >"$tmp/first.log" 2>&1 &
first=$!
# The first instance is ready once it listens.
for _ in $(seq 1 600); do
  [ -n "$(find "$TMPDIR" -type s 2>/dev/null)" ] && break
  kill -0 "$first" 2>/dev/null || fail "the first instance ended: $(cat "$tmp/first.log")"
  sleep 0.1
done
[ -n "$(find "$TMPDIR" -type s)" ] || fail "the first instance never listened"

# The second start, from another folder and with a relative name, ends by itself.
(cd "$tmp" && timeout 60 "$build/qor" --home "$tmp/home" Boiler.NHD) >"$tmp/second.log" 2>&1 ||
  fail "the second instance did not end cleanly: $(cat "$tmp/second.log")"
kill -0 "$first" 2>/dev/null || fail "the first instance ended"

# The first instance opens the file (it keeps it open while the document is).
target=$(readlink -f "$tmp/Boiler.NHD")
for _ in $(seq 1 600); do
  for fd in /proc/"$first"/fd/*; do
    [ "$(readlink "$fd" 2>/dev/null)" = "$target" ] && { echo "handed over"; exit 0; }
  done
  sleep 0.1
done
fail "the first instance did not open $target"
