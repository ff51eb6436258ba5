#!/usr/bin/env bash
# The bash completion of qor-cli offers every command qor-cli lists and, for each,
# every option its own help names; option values come from the fixed sets.
# bash-completion's helpers are stood in for, so the test needs no package.
# usage: completion_test.sh QOR_CLI COMPLETION_FILE
set -euo pipefail
cli=$1
completion=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

_init_completion() {
  words=("${COMP_WORDS[@]}")
  cword=$COMP_CWORD
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD - 1]:-}
}
_filedir() { COMPREPLY=(FILES); }
# shellcheck source=/dev/null
source "$completion"

complete_words() {  # the words offered for the command line "$@" (last word: being typed)
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMPREPLY=()
  _qor_cli
  printf '%s\n' "${COMPREPLY[@]}"
}

export LC_ALL=C QOR_LANG=en
commands=$("$cli" --help | sed -n '/^commands:/,/^$/p' | awk '/^  [a-z]/ {print $1}')
[ -n "$commands" ] || fail "qor-cli --help lists no command"
offered=$(complete_words qor-cli "")
for c in $commands; do
  grep -qx -- "$c" <<<"$offered" || fail "command $c is not completed"
  options=$(complete_words qor-cli "$c" --)
  for o in $("$cli" help "$c" | head -n 1 | grep -o -- '--[a-z][a-z-]*' | sort -u); do
    grep -qx -- "$o" <<<"$options" || fail "$c: option $o is not completed"
  done
done
[ "$(complete_words qor-cli export --format "")" = "$(printf 'xml\ncsv\nxlsx')" ] || fail "--format values"
[ "$(complete_words qor-cli dump --out=)" = "FILES" ] || fail "--out= is not completed as a file"
[ "$(complete_words qor-cli record --kind u)" = "uhd" ] || fail "--kind values"
echo "completion ok"
