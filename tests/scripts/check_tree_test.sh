#!/usr/bin/env bash
# scripts/check-tree over a copy of the real sources: it passes on them as they
# are and with the includes the rules allow, and fails naming the file and line
# for each kind of break planted in turn.
#
#   check_tree_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
script="$source_dir/scripts/check-tree"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$source_dir/src" "$source_dir/tools" "$work/"
cd "$work"

fail=0
# The first source (by name) of a folder, so the cases follow renames.
first() { find "$1" -maxdepth 1 -name "*.${2:-cpp}" | LC_ALL=C sort | head -1; }

if ! out=$(bash "$script" "$work" 2>&1); then
  echo "the clean tree fails: $out"
  exit 1
fi

# Each case: a file, the line planted as its second line, a word the message must
# hold. The planted line is line 2, so the message names FILE:2.
cases=(
  "$(first src/core)|#include \"record/rec_file.h\"|goes up a layer"
  "$(first src/record)|#include \"link/rec_tree.h\"|goes up a layer"
  "$(first src/doc)|#include \"device/qor_device.h\"|goes up a layer"
  "$(first src/device)|#include \"ui/icons.h\"|goes up a layer"
  "$(first src/ui/widgets)|#include \"app/main.h\"|goes up a layer"
  "$(first tools/cli)|#include \"ui/commands.h\"|goes up a layer"
  "$(first src/link h)|#include <QString>|Qt header"
  "$(first src/core)|#  include <QtCore/QObject>|Qt header"
  "$(first src/doc)|#include <qtconcurrentrun.h>|Qt header"
  "$(first tools/recsim)|#include <QCoreApplication>|Qt header"
  "$(first src/ui/views)|#include \"ui/rec_mgr_main.h\"|includes the frame"
  "$(first src/ui/views h)|#include \"ui/doc_status.h\"|includes the frame"
  "$(first src/ui/dialogs)|#include \"ui/data_tools.h\"|includes the frame"
  "$(first src/ui/dialogs)|#include \"ui/qor_application.h\"|includes the frame"
  "$(first src/ui/widgets)|#include \"ui/views/trend_view.h\"|includes a view or dialog"
  "$(first src/ui/platform)|#include \"ui/dialogs/small_dialogs.h\"|includes a view or dialog"
  "$(first src/ui/chart)|#include \"ui/views/view_form.h\"|includes a view or dialog"
)
# The script fails, naming FILE:LINE and WORD, once the file has been changed as
# DESCRIBED; the file is put back afterwards.
expect_failure() {
  local file=$1 line=$2 word=$3 described=$4
  if out=$(bash "$script" "$work" 2>&1); then
    echo "$file $described: passed"
    fail=1
  elif ! grep -q "^$file:$line: .*$word" <<<"$out"; then
    echo "$file $described: the message does not name $file:$line ($word): $out"
    fail=1
  fi
  cp "$work/saved" "$file"
}

for c in "${cases[@]}"; do
  IFS='|' read -r file planted word <<<"$c"
  if [ -z "$file" ] || [ ! -f "$file" ]; then echo "no file for the case \"$planted\""; fail=1; continue; fi
  cp "$file" "$work/saved"
  sed -i "1a\\$planted" "$file"
  expect_failure "$file" 2 "$word" "with $planted"
done

# A header whose first line says nothing of what it is for.
for header in "$(first src/record h)" "$(first tools/cli h)"; do
  cp "$header" "$work/saved"
  sed -i '1i #pragma once' "$header"
  expect_failure "$header" 1 "// comment" "starting with #pragma once"
done

# What the rules allow, all at once: the tree still passes.
sed -i '1a #include "ui/help.h"' "$(first src/ui/views)"
sed -i '1a #include "ui/app_info.h"' "$(first src/ui/dialogs)"
sed -i '1a #include <QWidget>' "$(first src/ui/widgets)"
sed -i '1a #include "ui/views/view_host.h"' "$(first src/ui/views)"
sed -i '1a #include "ui/rec_mgr_main.h"' "$(first src/ui)"
sed -i '1a #include "ui/platform/qt_text.h"' "$(first src/ui/dialogs)"
sed -i '1a #include "device/qor_device.h"' "$(first tools/cli)"
sed -i '1a #include "core/app_log.h"' "$(first src/device)"
sed -i '1a #include <queue>' "$(first src/core)"
if ! out=$(bash "$script" "$work" 2>&1); then
  echo "the allowed includes fail: $out"
  fail=1
fi
exit $fail
