#!/usr/bin/env bash
# Builds the audio libraries kelvox-cli.exe links statically, for
# x86_64-w64-mingw32 (the posix-threads compilers), from Debian's own source
# packages of the versions this system ships:
#   libogg, libvorbis, flac, opus, lame, mpg123, libsndfile.
# The sources come through a private apt configuration under the cache folder
# that copies the system's own deb entries as deb-src; the system's apt
# sources stay as they are. Nothing is fetched from anywhere else.
#
# Usage: windows/deps.sh CACHE_DIR
# Installs into CACHE_DIR/prefix and leaves CACHE_DIR/prefix/.complete once
# everything is built; a later run with that stamp present does nothing, and
# a run after a failure goes on from the library that failed.
set -euo pipefail

cache=$(realpath -m "${1:?usage: windows/deps.sh CACHE_DIR}")
prefix=$cache/prefix
stamp=$prefix/.complete
host=x86_64-w64-mingw32
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

if [ -f "$stamp" ]; then
  echo "windows/deps.sh: the libraries are already built in $prefix"
  exit 0
fi

apt_dir=$cache/apt
src_dir=$cache/src
packages=(libogg libvorbis flac opus lame mpg123 libsndfile)
srcof() { find "$src_dir" -maxdepth 1 -mindepth 1 -type d -name "$1-[0-9]*" | head -n 1; }

if [ ! -f "$src_dir/.unpacked" ]; then
rm -rf "$src_dir" "$prefix"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/archives/partial" "$apt_dir/sources.list.d" "$src_dir" "$prefix"

# The system's own Debian entries, as deb-src. Both the one-line and the
# deb822 formats are copied; only the type changes.
: >"$apt_dir/sources.list"
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$f" ] && sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" >>"$apt_dir/sources.list"
done
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] && sed 's/^Types:.*/Types: deb-src/' "$f" >"$apt_dir/sources.list.d/$(basename "$f")"
done

apt_private=(
  -o Dir::Etc::SourceList="$apt_dir/sources.list"
  -o Dir::Etc::SourceParts="$apt_dir/sources.list.d"
  -o Dir::State::Lists="$apt_dir/lists"
  -o Dir::Cache="$apt_dir"
  -o Dir::Cache::Archives="$apt_dir/archives"
  -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache=
  -o APT::Sandbox::User="$(id -un)"
  -o Debug::NoLocking=1
)
apt-get "${apt_private[@]}" -qq update

# Download only, then unpack with dpkg-source: a mirror may lack an upstream
# signature (.asc) that a .dsc lists; such a file is dropped from the .dsc's
# lists before unpacking, while every other file must be there and match its
# checksum, as dpkg-source checks.
for p in "${packages[@]}"; do
  (cd "$src_dir" && apt-get "${apt_private[@]}" -qq source --download-only "$p") ||
    echo "windows/deps.sh: apt-get source $p reported a failure; checking what arrived"
done
for dsc in "$src_dir"/*.dsc; do
  for f in $(awk '/^Files:/ {on = 1; next} /^[^ ]/ {on = 0} on {print $3}' "$dsc"); do
    if [ ! -f "$src_dir/$f" ]; then
      case $f in
      *.asc) sed -i "/ ${f//./\.}\$/d" "$dsc" ;;
      *) echo "windows/deps.sh: $f, part of $(basename "$dsc"), did not download" >&2 && exit 1 ;;
      esac
    fi
  done
  (cd "$src_dir" && dpkg-source --no-check -x "$(basename "$dsc")" >/dev/null)
done
touch "$src_dir/.unpacked"
fi

export CC=$host-gcc-posix CXX=$host-g++-posix
export AR=$host-gcc-ar-posix RANLIB=$host-gcc-ranlib-posix
export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig PKG_CONFIG_PATH=
export CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib"
export CFLAGS="-O2" CXXFLAGS="-O2"

toolchain=$cache/deps-toolchain.cmake
cat >"$toolchain" <<TC
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $host-gcc-posix)
set(CMAKE_CXX_COMPILER $host-g++-posix)
set(CMAKE_RC_COMPILER $host-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$host $prefix)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
TC

cmake_build() { # source dir, then CMake options
  local src=$1
  shift
  [ -f "$src/.installed" ] && return 0
  rm -rf "$src/build-mingw"
  cmake -S "$src" -B "$src/build-mingw" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF "$@" >"$src/build-mingw.log"
  cmake --build "$src/build-mingw" -j "$jobs" >>"$src/build-mingw.log"
  cmake --install "$src/build-mingw" >>"$src/build-mingw.log"
  touch "$src/.installed"
}

autotools_build() { # source dir, then configure options
  local src=$1
  shift
  [ -f "$src/.installed" ] && return 0
  (cd "$src" && ./configure --host=$host --prefix="$prefix" --enable-static --disable-shared "$@" >build-mingw.log &&
    make -j "$jobs" >>build-mingw.log && make install >>build-mingw.log)
  touch "$src/.installed"
}

echo "windows/deps.sh: building libogg"
cmake_build "$(srcof libogg)" -DINSTALL_DOCS=OFF
echo "windows/deps.sh: building libvorbis"
cmake_build "$(srcof libvorbis)"
echo "windows/deps.sh: building flac"
cmake_build "$(srcof flac)" -DBUILD_CXXLIBS=OFF -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOCS=OFF \
  -DINSTALL_MANPAGES=OFF -DWITH_OGG=ON -DWITH_STACK_PROTECTOR=OFF
echo "windows/deps.sh: building opus"
# Opus 1.3.1's release lacks a file its CMake build includes; Debian
# builds it with autotools too.
# Its configure adds _FORTIFY_SOURCE unless it is set already, and
# mingw-w64's fortified functions need libssp: set to 0, no checks.
CPPFLAGS="$CPPFLAGS -D_FORTIFY_SOURCE=0" \
  autotools_build "$(srcof opus)" --disable-doc --disable-extra-programs --disable-stack-protector
echo "windows/deps.sh: building lame"
autotools_build "$(srcof lame)" --disable-frontend --disable-decoder --disable-gtktest --disable-analyzer-hooks
# LAME installs no pkg-config file (Debian's package adds its own): the same
# one here.
cat >"$prefix/lib/pkgconfig/lame.pc" <<PC
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: lame
Description: MP3 encoding library
Version: 3.100
Libs: -L\${libdir} -lmp3lame
Cflags: -I\${includedir}/lame
PC
echo "windows/deps.sh: building mpg123"
autotools_build "$(srcof mpg123)" --disable-components --enable-libmpg123 --with-cpu=generic --disable-modules
echo "windows/deps.sh: building libsndfile"
# FLAC's headers take a static FLAC for a DLL unless told otherwise.
CFLAGS="$CFLAGS -DFLAC__NO_DLL" \
  cmake_build "$(srcof libsndfile)" -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DENABLE_CPACK=OFF \
  -DENABLE_EXTERNAL_LIBS=ON -DENABLE_MPEG=ON -DINSTALL_MANPAGES=OFF -DENABLE_PACKAGE_CONFIG=ON

# The notices of what kelvox-cli.exe contains, for the zip.
mkdir -p "$prefix/notices"
for p in "${packages[@]}"; do
  cp "$(srcof "$p")/debian/copyright" "$prefix/notices/$p.txt"
done

touch "$stamp"
echo "windows/deps.sh: the libraries are in $prefix"
