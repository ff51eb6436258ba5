#!/usr/bin/env bash
# scripts/check-manual on the source tree (it must pass), then on copies of the
# manual and of the window sources with one fault each (it must fail and name it).
#
#   manual_check_test.sh SOURCE_DIR
set -euo pipefail
src=$1
check="$src/scripts/check-manual"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if ! out=$(python3 "$check" "$src" 2>&1); then
  printf 'the manual of the source tree fails its check:\n%s\n' "$out" >&2
  exit 1
fi

fresh_copy() {
  rm -rf "$work/root"
  mkdir -p "$work/root/docs" "$work/root/src"
  cp -r "$src/docs/manual" "$work/root/docs/"
  cp -r "$src/src/ui" "$work/root/src/"
}

# name | fault made in the copy (run in its root) | what the check must say
cases=(
  "page removed in one language|rm docs/manual/zh_CN/TRangeSet.html|en/TRangeSet.html has no counterpart"
  "page removed in both languages|rm docs/manual/en/TStatData.html docs/manual/zh_CN/TStatData.html|ToolStatData: en/TStatData.html does not exist"
  "section removed|sed -i 's/id=\"TGotoSet\"//' docs/manual/en/TRangeSet.html|TGotoSet: en/TRangeSet.html has no section TGotoSet"
  "picture removed|rm docs/manual/zh_CN/img/TFindSet.png|zh_CN/TFindSet.html: picture img/TFindSet.png is missing"
  "link to a missing page|sed -i 's/href=\"TMergeFile.html\"/href=\"TMerge.html\"/' docs/manual/en/index.html|en/index.html: link TMerge.html leads to no file"
  "link to a missing section|sed -i 's/href=\"TComSet.html#breakact\"/href=\"TComSet.html#break\"/' docs/manual/zh_CN/cli.html|zh_CN/cli.html: link TComSet.html#break leads to no section"
  "command without a page|sed -i '/^EditGoto /d' docs/manual/pages.txt|pages.txt: EditGoto has no page"
  "new dialog without a page|printf 'void F() { setObjectName(\"TNewDialog\"); }\n' >> src/ui/dialogs/filter_set.cpp|pages.txt: TNewDialog has no page"
  "new window named by a constant without a page|printf 'constexpr const char* kOtherName = \"TOtherForm\";\nvoid G() { setObjectName(kOtherName); }\n' >> src/ui/dialogs/filter_set.cpp|pages.txt: TOtherForm has no page"
  "index of terms out of date|sed -i 's/<dfn id=\"term-cursor\">cursor/<dfn id=\"term-cursor\">pointer/' docs/manual/en/TTrendView.html|en/terms.html is not up to date"
)

failed=0
for c in "${cases[@]}"; do
  IFS='|' read -r name fault expect <<<"$c"
  fresh_copy
  (cd "$work/root" && eval "$fault")
  if out=$(python3 "$check" "$work/root" 2>&1); then
    echo "FAIL: $name: the check passed" >&2
    failed=1
  elif [[ $out != *"$expect"* ]]; then
    printf 'FAIL: %s: the check did not say "%s" but:\n%s\n' "$name" "$expect" "$out" >&2
    failed=1
  fi
done

# The fresh copy itself passes: the faults above are what the check found.
fresh_copy
python3 "$check" "$work/root" || { echo "FAIL: an unchanged copy fails the check" >&2; failed=1; }
exit $failed
