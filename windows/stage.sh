#!/bin/sh
# Gathers what a kelvox download for Windows holds into one folder: the
# programs, this README as text with Windows line ends, and the notices of
# the libraries linked into the programs (the audio libraries', mingw-w64's
# run time and GCC's). The zip and the installer both ship this folder.
#
# Usage: windows/stage.sh DIR DEPS_PREFIX PROGRAM[=NAME]...
# DIR is made anew; DEPS_PREFIX is the prefix windows/deps.sh filled; each
# PROGRAM is copied in under its own name, or under NAME.
set -eu
dir=${1:?usage: windows/stage.sh DIR DEPS_PREFIX PROGRAM[=NAME]...}
deps=${2:?usage: windows/stage.sh DIR DEPS_PREFIX PROGRAM[=NAME]...}
shift 2
top=$(cd "$(dirname "$0")/.." && pwd)

crlf() { sed 's/$/\r/' "$1" >"$2"; }

rm -rf "$dir"
mkdir -p "$dir/notices"
for program in "$@"; do
  case $program in
    *=*) cp "${program%%=*}" "$dir/${program#*=}" ;;
    *) cp "$program" "$dir/" ;;
  esac
done
crlf "$top/README.md" "$dir/README.txt"
for f in "$deps"/notices/*.txt; do crlf "$f" "$dir/notices/$(basename "$f")"; done
crlf /usr/share/doc/mingw-w64-x86-64-dev/copyright "$dir/notices/mingw-w64.txt"
crlf /usr/share/doc/gcc-mingw-w64-base/copyright "$dir/notices/gcc.txt"

# One date for every file, that of the last release, so that the same
# programs give the same download.
: "${SOURCE_DATE_EPOCH:=$(dpkg-parsechangelog -l "$top/packaging/changelog" -STimestamp)}"
find "$dir" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
