#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what a desktop needs of it:
# a valid desktop entry, the NHD and UHD file types (by name and by content), the
# icon, and the installed qor-cli finding its catalogue from the prefix.
# usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
share=$prefix/share

for f in bin/qor bin/qor-cli bin/qor-recsim share/qor/locale/zh_CN/LC_MESSAGES/QOR.mo \
         share/qor/manual/zh_CN/index.html share/qor/manual/en/index.html \
         share/icons/hicolor/scalable/apps/qor.svg share/icons/hicolor/48x48/apps/qor.png; do
  [ -e "$prefix/$f" ] || fail "$f is not installed"
done

desktop-file-validate "$share/applications/qor.desktop" || fail "desktop entry is not valid"
for f in share/man/man1/qor.1.gz share/man/man1/qor-cli.1.gz share/man/man1/qor-recsim.1.gz \
         share/bash-completion/completions/qor-cli share/metainfo/org.qorproject.qor.metainfo.xml \
         share/doc/qor/copyright share/doc/qor/changelog.Debian.gz; do
  [ -s "$prefix/$f" ] || fail "$f is not installed"
done
# The manual pages say what the programs' --help says, commands of qor-cli included.
zcat "$share/man/man1/qor-cli.1.gz" | grep -qxF '.SS make-sample' || fail "qor-cli's page lacks its commands"
zcat "$share/man/man1/qor-recsim.1.gz" | grep -qF -- '\-\-exit\-with\-parent' || fail "qor-recsim's page lacks its options"
grep -q '<launchable type="desktop-id">qor.desktop</launchable>' "$share/metainfo/org.qorproject.qor.metainfo.xml" ||
  fail "the AppStream data does not name the desktop entry"
[ -e "$share/applications/qor.desktop" ] || fail "the AppStream data names a desktop entry that is not installed"
grep -q '^MimeType=.*application/x-qor-nhd;.*application/x-qor-uhd;' "$share/applications/qor.desktop" ||
  fail "desktop entry does not take both file types"

update-mime-database "$share/mime"
for kind in nhd uhd; do
  grep -qi "application/x-qor-$kind:\*\.$kind\$" "$share/mime/globs2" || fail "*.$kind is not registered"
  grep -qa "application/x-qor-$kind" "$share/mime/magic" || fail "$kind has no content rule"
done

# The installed tool in Chinese: its message comes from the installed catalogue,
# and its settings go to the user's folders, not beside the program.
home=$tmp/home
mkdir -p "$home"
out=$(cd "$tmp" && HOME=$home XDG_CONFIG_HOME= XDG_DATA_HOME= QOR_LANG=zh_CN "$prefix/bin/qor-cli" info missing.NHD 2>&1) &&
  fail "qor-cli info on a missing file succeeded"
case $out in
  *"missing.NHD：文件不存在"*) ;;
  *) fail "installed qor-cli did not speak Chinese: $out" ;;
esac
"$prefix/bin/qor-cli" make-sample "$tmp/s.UHD" --kind uhd --channels 2 --rows 5 --interval 1 >/dev/null
HOME=$home XDG_CONFIG_HOME= XDG_DATA_HOME= "$prefix/bin/qor-cli" info "$tmp/s.UHD" >/dev/null
# The Python module, when built, is installed where Debian's python3 looks under
# the prefix and reads from there (a sanitized module needs its runtimes preloaded:
# the tests of the module check it).
if compgen -G "$build/python/qor*.so" >/dev/null; then
  compgen -G "$prefix/lib/python3/dist-packages/qor*.so" >/dev/null || fail "the Python module is not installed"
  if ! grep -q '^QOR_SANITIZE:BOOL=ON' "$build/CMakeCache.txt"; then
    rows=$(cd "$tmp" && PYTHONPATH=$prefix/lib/python3/dist-packages /usr/bin/python3 -c \
      "import qor, sys; print(len(qor.open(sys.argv[1]).read()))" "$tmp/s.UHD") || fail "the installed module does not read"
    [ "$rows" = 5 ] || fail "the installed module read $rows rows, not 5"
  fi
fi
[ -z "$(ls "$prefix/bin" | grep -v '^qor')" ] || fail "something was written beside the installed programs"

# Help and version of the installed programs: on stdout, status 0, and nothing
# made in the user's folders (a program that writes nothing leaves no trace).
bare=$tmp/bare-home
mkdir -p "$bare"
for prog in qor qor-cli qor-recsim; do
  out=$(HOME=$bare XDG_CONFIG_HOME= XDG_DATA_HOME= QT_QPA_PLATFORM=offscreen "$prefix/bin/$prog" --help 2>/dev/null) ||
    fail "$prog --help did not end with status 0"
  case $out in usage:*) ;; *) fail "$prog --help printed no usage on stdout: $out" ;; esac
  out=$(HOME=$bare XDG_CONFIG_HOME= XDG_DATA_HOME= QT_QPA_PLATFORM=offscreen "$prefix/bin/$prog" --version 2>/dev/null) ||
    fail "$prog --version did not end with status 0"
  case $out in "$prog (QOR) "[0-9]*) ;; *) fail "$prog --version printed $out" ;; esac
done
HOME=$bare XDG_CONFIG_HOME= XDG_DATA_HOME= "$prefix/bin/qor-cli" dump "$tmp/s.UHD" >/dev/null
[ -z "$(ls -A "$bare")" ] || fail "a command that writes nothing made $(ls -A "$bare")"
echo "install layout ok"
