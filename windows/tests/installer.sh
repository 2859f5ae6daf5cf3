#!/bin/sh
# The installer under wine, as a user meets it: a silent install puts the
# files, the Start-menu shortcut and the uninstall entry in place; the
# installed kelvox-cli.exe converts a text; a silent uninstall takes away
# all that and nothing else. Everything the install added is compared with a
# picture of the prefix taken before it (files and registry), and the
# picture after the uninstall with that from before.
#
# Usage: windows/tests/installer.sh SETUP STAGE PREFIX VERSION
# SETUP is the installer, STAGE the folder it was made from, PREFIX a wine
# prefix for this test alone (made when missing), VERSION the four numbers
# the uninstall entry must show.
set -u
usage="usage: windows/tests/installer.sh SETUP STAGE PREFIX VERSION"
setup=${1:?$usage}
stage=${2:?$usage}
prefix=${3:?$usage}
version=${4:?$usage}
winerun=$(cd "$(dirname "$0")/.." && pwd)/wine-run

export KELVOX_WINEPREFIX="$prefix" WINEPREFIX="$prefix"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\kelvox'
dir="$prefix/drive_c/Program Files/kelvox"
shortcut="$prefix/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/kelvox.lnk"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Runs a program in the prefix and waits until every process it started has
# ended (an NSIS uninstaller hands its work to a copy of itself).
run() {
  "$winerun" "$@"
  status=$?
  wineserver -w
  return $status
}

# The prefix's files and registry, without what wine itself changes on every
# start: the registry's key times and its list of devices.
picture() {
  (cd "$prefix" && find drive_c \( -type d -empty \) -o \( ! -type d \) | LC_ALL=C sort) >"$1.files"
  for hive in system user; do
    awk '/^\[/ { skip = ($0 ~ /^\[System\\\\CurrentControlSet\\\\(Control\\\\Class|Enum)\\\\/)
                 sub(/\] [0-9]+$/, "]") }
         !skip && /^(\[|"|@)/' "$prefix/$hive.reg"
  done >"$1.reg"
}

# A prefix with kelvox in it (a run that stopped half-way) would hide what
# this one installs: begin afresh then.
if [ -e "$dir" ] || [ -e "$shortcut" ] || { [ -f "$prefix/system.reg" ] && run reg query "$key" >/dev/null 2>&1; }; then
  rm -rf "$prefix"
fi
run cmd /c exit >/dev/null 2>&1  # makes the prefix when missing
picture "$work/before"

# Install.
run "$setup" /S || fail "the silent install ended with status $?"
picture "$work/installed"

# What is new: the staged files and the uninstaller in Program Files, the
# shortcut; the uninstall entry is the only new registry key.
{
  (cd "$stage" && find . -type f | sed 's|^\.|drive_c/Program Files/kelvox|')
  echo 'drive_c/Program Files/kelvox/uninstall.exe'
  echo 'drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/kelvox.lnk'
} | LC_ALL=C sort >"$work/expected.files"
LC_ALL=C comm -13 "$work/before.files" "$work/installed.files" >"$work/added.files"
diff -u "$work/expected.files" "$work/added.files" >&2 || fail "the install added other files than these"
LC_ALL=C comm -23 "$work/before.files" "$work/installed.files" >"$work/removed.files"
[ -s "$work/removed.files" ] && fail "the install removed files: $(cat "$work/removed.files")"
for f in kelvox.exe kelvox-cli.exe; do
  cmp -s "$stage/$f" "$dir/$f" || fail "the installed $f differs from the one built"
done
grep -a 'C:\\Program Files\\kelvox\\kelvox.exe' "$shortcut" >/dev/null ||
  fail "the shortcut does not start C:\\Program Files\\kelvox\\kelvox.exe"
diff "$work/before.reg" "$work/installed.reg" | sed -n 's/^> \[\(.*\)\]$/\1/p' >"$work/keys"
[ "$(cat "$work/keys")" = 'Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\kelvox' ] ||
  fail "the install changed other registry keys than its uninstall entry:
$(diff "$work/before.reg" "$work/installed.reg")"

# The uninstall entry, read as Windows' settings read it.
run reg query "$key" >"$work/entry" 2>&1 || fail "no uninstall entry: $(cat "$work/entry")"
tr -d '\r' <"$work/entry" | sed -n 's/^ *\([A-Za-z]*\) *REG_[A-Z_]* *\(.*\)$/\1=\2/p' >"$work/values"
for value in 'DisplayName=kelvox' "DisplayVersion=$version" 'Publisher=the kelvox developers' \
             'DisplayIcon=C:\Program Files\kelvox\kelvox.exe,0' \
             'InstallLocation=C:\Program Files\kelvox' \
             'UninstallString="C:\Program Files\kelvox\uninstall.exe"' \
             'QuietUninstallString="C:\Program Files\kelvox\uninstall.exe" /S' \
             'NoModify=0x1' 'NoRepair=0x1'; do
  grep -Fx "$value" "$work/values" >/dev/null || fail "the uninstall entry lacks $value"
done
# The size in KiB of what is in the folder, as Windows' settings show it.
size=$(sed -n 's/^EstimatedSize=0x//p' "$work/values")
kib=$(( $(find "$dir" -type f -exec cat {} + | wc -c) / 1024 ))
if [ -z "$size" ] || [ $((0x$size)) -lt $((kib - 1)) ] || [ $((0x$size)) -gt $((kib + 16)) ]; then
  fail "EstimatedSize is '$size', the files take $kib KiB"
fi

# The installed command line converts a text: a WAV file at the default
# format, 11,025 Hz 16-bit mono, with sound in it.
printf 'PARIS\r\n' >"$work/paris.txt"
(cd "$work" && run 'C:\Program Files\kelvox\kelvox-cli.exe' paris.txt) >"$work/cli.log" 2>&1 ||
  fail "the installed kelvox-cli.exe failed: $(cat "$work/cli.log")"
header=$(od -An -tx1 -N44 "$work/paris.wav" 2>/dev/null | tr -d ' \n')
case $header in
  52494646????????57415645666d74201000000001000100112b0000225600000200100064617461*) ;;
  *) fail "the installed kelvox-cli.exe wrote no 11,025 Hz mono WAV: '$header'" ;;
esac
[ "$(wc -c <"$work/paris.wav")" -gt 11025 ] || fail "the installed kelvox-cli.exe wrote less than half a second"

# Uninstall, with a file of the user's own in the folder: that file and so
# the folder stay, and all else goes.
echo mine >"$dir/mine.txt"
run "$dir/uninstall.exe" /S || fail "the silent uninstall ended with status $?"
if [ -f "$dir/mine.txt" ]; then
  rm "$dir/mine.txt"
  rmdir "$dir" 2>/dev/null || fail "the uninstall left more than the user's file in $dir: $(ls -R "$dir")"
else
  fail "the uninstall removed a file it had not installed"
fi
run reg query "$key" >/dev/null 2>&1 && fail "the uninstall left its registry entry"
# An NSIS uninstaller runs from a copy of itself in the temporary folder,
# which Windows deletes on the next restart; the restart done, the prefix is
# as it was before the install.
rm -rf "$prefix"/drive_c/users/*/Temp/~nsu*.tmp
picture "$work/after"
grep -v '^"PendingFileRenameOperations"=.*\\\\Temp\\\\~nsu[^"]*\.tmp' "$work/after.reg" >"$work/after-restart.reg"
diff -u "$work/before.files" "$work/after.files" >&2 || fail "the uninstall left files behind or took others"
diff -u "$work/before.reg" "$work/after-restart.reg" >&2 || fail "the uninstall left the registry changed"

# A folder of the user's choice (/D), and an update without /D: that goes
# into the installed copy's folder rather than making a second one.
tools="$prefix/drive_c/Tools/kelvox"
run "$setup" /S '/D=C:\Tools\kelvox' || fail "the install into C:\Tools\kelvox ended with status $?"
run "$setup" /S || fail "the update ended with status $?"
[ -f "$tools/kelvox-cli.exe" ] || fail "the install with /D=C:\Tools\kelvox put no kelvox-cli.exe there"
[ -e "$dir" ] && fail "the update installed a second copy into Program Files"
run reg query "$key" /v InstallLocation 2>&1 | grep -F 'C:\Tools\kelvox' >/dev/null ||
  fail "the entry's InstallLocation is not C:\Tools\kelvox after the update"
run "$tools/uninstall.exe" /S || fail "the uninstall from C:\Tools\kelvox ended with status $?"
[ -e "$tools" ] && fail "the uninstall left C:\Tools\kelvox"
rm -rf "$prefix/drive_c/Tools" "$prefix"/drive_c/users/*/Temp/~nsu*.tmp

if [ "$failures" -gt 0 ]; then
  echo "$failures failures" >&2
  exit 1
fi
echo "installer: install, conversion and uninstall as expected"
