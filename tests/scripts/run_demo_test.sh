#!/usr/bin/env bash
# scripts/run-demo against a stand-in build folder: a qor-cli whose help goes on
# after naming make-sample (so a reader that stops early breaks its pipe) and a qor
# that only notes its start. The samples must be written at every run.
#
#   run_demo_test.sh RUN_DEMO
set -euo pipefail
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/build/tools/cli"
cat >"$work/build/qor" <<'QOR'
#!/usr/bin/env bash
echo "$@" >"$(dirname "$0")/qor.started"
QOR
cat >"$work/build/tools/cli/qor-cli" <<'CLI'
#!/usr/bin/env bash
case $1 in
  --help)
    echo "usage: qor-cli COMMAND"
    echo "  make-sample FILE --kind nhd|uhd --channels N --rows R --interval S"
    # A long rest: a reader gone after the first match breaks the pipe here.
    for i in $(seq 2000); do echo "  command-$i with a long line of help text to fill the pipe buffer"; done
    ;;
  make-sample) : >"$2" ;;
  *) exit 2 ;;
esac
CLI
chmod +x "$work/build/qor" "$work/build/tools/cli/qor-cli"

fail=0
# With no display the demo says how to get one, ends well and starts nothing.
if ! env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM bash "$script" "$work/build" "$work/nodisplay" 2>"$work/err"; then
  echo "without a display: run-demo failed: $(cat "$work/err")"
  fail=1
fi
grep -q "xvfb-run -a make run" "$work/err" || { echo "without a display: no word of how to get one"; fail=1; }
[[ -e "$work/build/qor.started" ]] && { echo "without a display: qor was started"; fail=1; }
rm -f "$work/build/qor.started"

export QT_QPA_PLATFORM=offscreen
for run in 1 2 3 4 5; do
  home="$work/home$run"
  if ! bash "$script" "$work/build" "$home" 2>"$work/err"; then
    echo "run $run: run-demo failed: $(cat "$work/err")"
    fail=1
    continue
  fi
  for f in Samples/Boiler.NHD Samples/Kiln.UHD History/Shift1.UHD History/Shift2.UHD; do
    [[ -e "$home/$f" ]] || { echo "run $run: $f was not written: $(cat "$work/err")"; fail=1; }
  done
  grep -q "no make-sample" "$work/err" && { echo "run $run: the check missed make-sample"; fail=1; }
  [[ -e "$work/build/qor.started" ]] || { echo "run $run: qor was not started"; fail=1; }
  rm -f "$work/build/qor.started"
done
[[ $fail == 0 ]] && echo "run-demo wrote the samples in every run"
exit $fail
