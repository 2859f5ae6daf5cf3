#!/bin/sh
# Writes kelvox's installer for Windows with makensis from a folder that
# windows/stage.sh filled: every file in it is installed under the same
# name, and removed by name by the uninstaller.
#
# Usage: windows/make-installer.sh OUTPUT STAGE ICON VERSION
# Publisher, copyright, home and support page come from the environment:
# KELVOX_PUBLISHER, KELVOX_COPYRIGHT, KELVOX_HOMEPAGE_URL, KELVOX_SUPPORT_URL.
set -eu
usage="usage: windows/make-installer.sh OUTPUT STAGE ICON VERSION"
output=${1:?$usage}
stage=$(cd "${2:?$usage}" && pwd)
icon=${3:?$usage}
version=${4:?$usage}
here=$(cd "$(dirname "$0")" && pwd)
[ -f "$stage/kelvox.exe" ] && [ -f "$stage/kelvox-cli.exe" ] ||
  { echo "make-installer.sh: $stage holds no kelvox.exe and kelvox-cli.exe" >&2; exit 1; }

work=$(mktemp -d "${output%/*}/.installer.XXXXXX")
trap 'rm -rf "$work"' EXIT

# NSIS takes \ in the paths inside the installer; the files themselves it
# reads by their Linux paths. Folders are made on install as they come and
# removed, deepest first, once their files are gone.
(
  cd "$stage"
  winpath() { printf '%s' "${1#.}" | tr / '\\'; }
  echo '!macro kelvox_install_files'
  find . -type d | LC_ALL=C sort | while read -r d; do
    printf '  SetOutPath "$INSTDIR%s"\n' "$(winpath "$d")"
    find "$d" -maxdepth 1 -type f | LC_ALL=C sort | while read -r f; do
      printf '  File "%s"\n' "$stage/${f#./}"
    done
  done
  echo '!macroend'
  echo '!macro kelvox_uninstall_files'
  find . -type f | LC_ALL=C sort | while read -r f; do
    printf '  Delete "$INSTDIR%s"\n' "$(winpath "$f")"
  done
  find . -mindepth 1 -type d | LC_ALL=C sort -r | while read -r d; do
    printf '  RMDir "$INSTDIR%s"\n' "$(winpath "$d")"
  done
  echo '!macroend'
) >"$work/files.nsh"

makensis -V2 -WX -INPUTCHARSET UTF8 \
  "-DVERSION=$version" "-DSTAGE=$stage" "-DFILES=$work/files.nsh" "-DICON=$icon" \
  "-DPUBLISHER=${KELVOX_PUBLISHER:?}" "-DCOPYRIGHT=${KELVOX_COPYRIGHT:?}" \
  "-DHOMEPAGE=${KELVOX_HOMEPAGE_URL:?}" "-DSUPPORT=${KELVOX_SUPPORT_URL:?}" \
  "-DOUTFILE=$work/${output##*/}" "$here/installer.nsi"
mv "$work/${output##*/}" "$output"
