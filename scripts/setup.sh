#!/usr/bin/env bash
# Installs everything the build and the tests need from Debian's packages and
# builds, once, the libraries that the deliverables link statically: for the Windows
# builds with MinGW, for the Linux builds as position-independent code.
# Idempotent: a second run only checks.
#   scripts/setup.sh            all of it
#   scripts/setup.sh machine    all but the Debian 11 root and what is built in it
#   scripts/setup.sh debian11   the Debian 11 root and the dependencies built in it (the
#                               packages of the machine first, as "machine" installs them)
# The test command runs the two parts apart, so that the builds that need no root start
# while the root is made.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/scripts/env.sh"
part=${1:-all}
case "$part" in
  all|machine|debian11) ;;
  *) echo "usage: $0 [machine|debian11]" >&2; exit 2 ;;
esac

log() { printf '[setup] %s\n' "$*"; }
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

native_pkgs=(
  build-essential cmake ninja-build pkg-config g++-multilib ccache
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libtinyxml2-dev libboost-filesystem-dev libboost-locale-dev libboost-system-dev
  libx11-dev libxrandr-dev libxi-dev libxcb1-dev libstb-dev
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
  wine wine64 xvfb xauth x11-apps x11-utils xfonts-base netpbm
  clang libclang-rt-14-dev valgrind dpkg-dev debootstrap xfsprogs
)
i386_pkgs=(
  libtinyxml2-dev:i386 libboost-filesystem-dev:i386 libboost-locale-dev:i386
  libboost-system-dev:i386 libx11-dev:i386 libxrandr-dev:i386 libxi-dev:i386
  libxcb1-dev:i386 libstb-dev:i386 libgtest-dev:i386 libgmock-dev:i386 wine32:i386
)

missing=()
for p in "${native_pkgs[@]}" "${i386_pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
src_list=/etc/apt/sources.list.d/kassimo-src.sources
if [ ${#missing[@]} -gt 0 ] || [ ! -f "$src_list" ]; then
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    log "adding the i386 architecture"; $SUDO dpkg --add-architecture i386
  fi
  if [ ! -f "$src_list" ]; then
    log "enabling Debian source entries"
    printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: bookworm\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' | $SUDO tee "$src_list" >/dev/null
  fi
  log "apt-get update"; $SUDO apt-get update -qq
  if [ ${#missing[@]} -gt 0 ]; then
    log "installing: ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
fi

# 32-bit programs: some kernels of this machine kind refuse every i386 binary. There they
# run under qemu-user, registered for i386 ELF binaries as CI systems do for foreign
# architectures (Debian ships no i386 entry for amd64 hosts). 32-bit Wine needs a qemu that
# honours MAP_FIXED_NOREPLACE (Wine reserves its address ranges with it): Debian 12's own
# does not, the one of bookworm-backports does. The handler is registered with the F flag,
# which keeps the interpreter that was there at registration: after an upgrade of qemu it
# is registered anew.
binfmt=/proc/sys/fs/binfmt_misc
qemu_line=':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386-static:F'
backports_list=/etc/apt/sources.list.d/kassimo-backports.sources
# Whether 32-bit programs as run now get MAP_FIXED_NOREPLACE right: a taken range refused, a
# free one given exactly.
fixed_maps_work() {
  local probe=$KASSIMO_CACHE/probe/fixed-i386
  if [ ! -x "$probe" ]; then
    mkdir -p "$KASSIMO_CACHE/probe"
    cat >"$probe.c" <<'C'
#define _GNU_SOURCE
#include <sys/mman.h>
int main(void)
{
    const int flags = MAP_PRIVATE | MAP_ANONYMOUS;
    char* range = mmap(0, 1 << 20, PROT_NONE, flags, -1, 0);
    if (range == MAP_FAILED)
        return 2;
    if (mmap(range, 4096, PROT_NONE, flags | MAP_FIXED_NOREPLACE, -1, 0) != MAP_FAILED)
        return 1;
    munmap(range, 1 << 20);
    return mmap(range, 4096, PROT_NONE, flags | MAP_FIXED_NOREPLACE, -1, 0) == range ? 0 : 1;
}
C
    gcc -m32 -static -O2 "$probe.c" -o "$probe.tmp" && mv "$probe.tmp" "$probe" || return 1
  fi
  "$probe" 2>/dev/null
}
install_backports_qemu() {
  dpkg-query -W -f='${Version}' qemu-user-static 2>/dev/null | grep -q '~bpo' && return 0
  if [ ! -f "$backports_list" ]; then
    # The same mirror as the system's own entries.
    local uris
    uris=$(awk -F': *' '$1 == "URIs" && $2 ~ /debian\/?$/ { print $2; exit }' /etc/apt/sources.list.d/debian.sources 2>/dev/null)
    printf 'Types: deb\nURIs: %s\nSuites: bookworm-backports\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
      "${uris:-http://deb.debian.org/debian}" | $SUDO tee "$backports_list" >/dev/null
  fi
  log "installing qemu-user-static from bookworm-backports"
  $SUDO apt-get -o DPkg::Lock::Timeout=900 update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends \
    -t bookworm-backports qemu-user-static >/dev/null
}
register_qemu() {
  [ -e "$binfmt/register" ] || $SUDO mount binfmt_misc -t binfmt_misc "$binfmt"
  [ ! -e "$binfmt/qemu-i386" ] || echo -1 | $SUDO tee "$binfmt/qemu-i386" >/dev/null
  printf '%s' "$qemu_line" | $SUDO tee "$binfmt/register" >/dev/null
}
i386_mode=$(kassimo_i386_mode)
if [ "$i386_mode" != native ]; then
  if [ "$i386_mode" = none ] || ! fixed_maps_work; then
    log "this kernel runs no 32-bit programs: registering qemu-user for i386 binaries"
    { install_backports_qemu && register_qemu; } || log "could not register qemu-user"
    i386_mode=$(kassimo_i386_mode)
    [ "$i386_mode" != emulated ] || fixed_maps_work ||
      log "qemu-user runs 32-bit programs but not 32-bit Wine (MAP_FIXED_NOREPLACE ignored)"
  fi
  if [ "$i386_mode" = emulated ]; then
    kassimo_wine32_preload >/dev/null || log "could not build the 32-bit Wine preload library"
  fi
fi
log "32-bit Linux programs: $i386_mode"

# A Russian locale (decimal comma) for the tests that run the driver in a process that set it.
if ! locale -a 2>/dev/null | grep -qix 'ru_RU.utf8'; then
  log "generating the ru_RU.UTF-8 locale"
  dpkg-query -W -f='${Status}' locales 2>/dev/null | grep -q 'install ok installed' ||
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends locales >/dev/null
  grep -qx 'ru_RU.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null ||
    echo 'ru_RU.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen >/dev/null || log "could not generate ru_RU.UTF-8"
fi

mkdir -p "$KASSIMO_CACHE/src"
fetch_source() { # package, marker glob
  local pkg=$1 glob=$2
  if ! ls "$KASSIMO_CACHE/src"/$glob >/dev/null 2>&1; then
    log "fetching source package $pkg"
    (cd "$KASSIMO_CACHE/src" && apt-get source --download-only "$pkg" >/dev/null 2>&1) || {
      $SUDO apt-get update -qq; (cd "$KASSIMO_CACHE/src" && apt-get source --download-only "$pkg" >/dev/null 2>&1); }
  fi
}

# Nuklear: one header out of glfw3's sources.
if [ ! -f "$KASSIMO_CACHE/include/nuklear.h" ]; then
  fetch_source glfw3 'glfw3_*.orig.tar.*'
  mkdir -p "$KASSIMO_CACHE/include"
  tar -xf "$(ls "$KASSIMO_CACHE"/src/glfw3_*.orig.tar.* | head -n1)" -C "$KASSIMO_CACHE/src" --wildcards '*/deps/nuklear.h'
  cp "$(find "$KASSIMO_CACHE/src" -path '*/deps/nuklear.h' | head -n1)" "$KASSIMO_CACHE/include/nuklear.h"
  log "nuklear.h ready"
fi

# Windows builds: tinyxml2, Boost.Filesystem and GoogleTest compiled with MinGW.
build_mingw() { # arch triple
  local arch=$1 cxx="$2-g++-posix" ar="$2-ar" prefix="$KASSIMO_CACHE/$1"
  [ -f "$prefix/.done" ] && return 0
  log "building Windows dependencies for $arch"
  rm -rf "$prefix"; mkdir -p "$prefix/include" "$prefix/lib" "$prefix/obj"
  ln -sfn /usr/include/boost "$prefix/include/boost"
  # tinyxml2
  local tx; tx=$(find "$KASSIMO_CACHE/src" -maxdepth 2 -name tinyxml2.cpp | head -n1)
  cp "$(dirname "$tx")/tinyxml2.h" "$prefix/include/"
  $cxx -O2 -std=c++17 -c "$tx" -o "$prefix/obj/tinyxml2.o"
  $ar rcs "$prefix/lib/libtinyxml2.a" "$prefix/obj/tinyxml2.o"
  # Boost.Filesystem
  local objs=()
  for f in "$KASSIMO_CACHE"/src/boost-fs/libs/filesystem/src/*.cpp; do
    local o="$prefix/obj/bfs_$(basename "$f" .cpp).o"
    $cxx -O2 -std=c++17 -DBOOST_FILESYSTEM_STATIC_LINK=1 -DBOOST_ALL_NO_LIB -I"$prefix/include" -c "$f" -o "$o" &
    objs+=("$o")
  done
  wait
  $ar rcs "$prefix/lib/libboost_filesystem.a" "${objs[@]}"
  # GoogleTest / GoogleMock
  local gt=/usr/src/googletest
  $cxx -O2 -std=c++17 -I$gt/googletest/include -I$gt/googletest -c $gt/googletest/src/gtest-all.cc -o "$prefix/obj/gtest-all.o" &
  $cxx -O2 -std=c++17 -I$gt/googletest/include -I$gt/googlemock/include -I$gt/googlemock -c $gt/googlemock/src/gmock-all.cc -o "$prefix/obj/gmock-all.o" &
  $cxx -O2 -std=c++17 -I$gt/googletest/include -c $gt/googletest/src/gtest_main.cc -o "$prefix/obj/gtest_main.o" &
  wait
  $ar rcs "$prefix/lib/libgtest.a" "$prefix/obj/gtest-all.o"
  $ar rcs "$prefix/lib/libgmock.a" "$prefix/obj/gmock-all.o"
  $ar rcs "$prefix/lib/libgtest_main.a" "$prefix/obj/gtest_main.o"
  cp -r $gt/googletest/include/gtest $gt/googlemock/include/gmock "$prefix/include/"
  rm -rf "$prefix/obj"
  touch "$prefix/.done"
}
# Linux builds: tinyxml2 and Boost.Filesystem as static archives of position-independent code,
# linked into the shared objects so that these need no particular release of either library.
# The Debian 11 root's ones are built there, with its compiler (see scripts/debian11.sh).
# Their options: with 64-bit file offsets, as everything linked into the 32-bit library (tinyxml2
# opens files with fopen; Boost.Filesystem asks for them itself). A folder's .done marker holds
# the options it was built with, so that a change here builds every cache anew.
linux_deps_options="-O2 -fPIC -std=c++17 -D_FILE_OFFSET_BITS=64"
linux_built() { # arch
  [ "$(cat "$KASSIMO_CACHE/$1/.done" 2>/dev/null)" = "$linux_deps_options" ]
}
build_linux() { # arch compiler-flag [compiler command...]
  local arch=$1 bits=$2 prefix="$KASSIMO_CACHE/$1.new"
  shift 2
  local tools=("$@"); [ ${#tools[@]} -gt 0 ] || tools=(g++)
  linux_built "$arch" && return 0
  log "building Linux dependencies for $arch"
  # Built beside the folder in use, which is replaced only once the new one is whole.
  rm -rf "$prefix"; mkdir -p "$prefix/include" "$prefix/lib" "$prefix/obj"
  # shellcheck disable=SC2206
  local cxx=("${tools[@]}" "$bits" $linux_deps_options)
  # tinyxml2
  local tx; tx=$(find "$KASSIMO_CACHE/src" -maxdepth 2 -name tinyxml2.cpp | head -n1)
  cp "$(dirname "$tx")/tinyxml2.h" "$prefix/include/"
  "${cxx[@]}" -c "$tx" -o "$prefix/obj/tinyxml2.o"
  ar rcs "$prefix/lib/libtinyxml2.a" "$prefix/obj/tinyxml2.o"
  # Boost.Filesystem (its headers are Debian's, in /usr/include)
  local objs=()
  for f in "$KASSIMO_CACHE"/src/boost-fs/libs/filesystem/src/*.cpp; do
    local o="$prefix/obj/bfs_$(basename "$f" .cpp).o"
    "${cxx[@]}" -DBOOST_FILESYSTEM_STATIC_LINK=1 -DBOOST_ALL_NO_LIB -c "$f" -o "$o" &
    objs+=("$o")
  done
  wait
  ar rcs "$prefix/lib/libboost_filesystem.a" "${objs[@]}"
  rm -rf "$prefix/obj"
  echo "$linux_deps_options" >"$prefix/.done"
  rm -rf "${prefix%.new}" && mv "$prefix" "${prefix%.new}"
}

# The sources of tinyxml2 and Boost.Filesystem, unpacked once.
unpack_sources() {
  fetch_source tinyxml2 'tinyxml2_*.orig.tar.*'
  if ! find "$KASSIMO_CACHE/src" -maxdepth 2 -name tinyxml2.cpp | grep -q .; then
    tar -xf "$(ls "$KASSIMO_CACHE"/src/tinyxml2_*.orig.tar.* | head -n1)" -C "$KASSIMO_CACHE/src"
  fi
  if [ ! -d "$KASSIMO_CACHE/src/boost-fs/libs/filesystem/src" ]; then
    fetch_source boost1.74 'boost1.74_*.orig.tar.*'
    mkdir -p "$KASSIMO_CACHE/src/boost-fs"
    tar -xf "$(ls "$KASSIMO_CACHE"/src/boost1.74_*.orig.tar.* | head -n1)" -C "$KASSIMO_CACHE/src/boost-fs" \
        --strip-components=1 --wildcards '*/libs/filesystem/src/*'
    rm -f "$KASSIMO_CACHE"/src/boost1.74_*.orig.tar.* "$KASSIMO_CACHE"/src/boost1.74_*.debian.tar.* "$KASSIMO_CACHE"/src/boost1.74_*.dsc
    touch "$KASSIMO_CACHE/src/boost1.74_.orig.tar.done"
  fi
}
built() { # dependency
  case "$1" in
    mingw*) [ -f "$KASSIMO_CACHE/$1/.done" ] ;;
    *) linux_built "$1" ;;
  esac
}
# build_all <dependency>...: builds those not built yet, at the same time.
build_all() {
  local d missing=()
  for d in "$@"; do built "$d" || missing+=("$d"); done
  [ ${#missing[@]} -gt 0 ] || return 0
  unpack_sources
  for d in "${missing[@]}"; do
    case "$d" in
      mingw64) build_mingw mingw64 x86_64-w64-mingw32 & ;;
      mingw32) build_mingw mingw32 i686-w64-mingw32 & ;;
      lin64) build_linux lin64 -m64 & ;;
      lin32) build_linux lin32 -m32 & ;;
      # Without the header of pinned glibc versions, which they need not: they call none of
      # the functions it binds.
      debian11-lin64) build_linux debian11-lin64 -m64 bash "$here/scripts/debian11.sh" run g++ & ;;
      debian11-lin32) build_linux debian11-lin32 -m32 bash "$here/scripts/debian11.sh" run g++ & ;;
    esac
  done
  wait
  for d in "$@"; do built "$d" || { log "a dependency failed to build: $d"; exit 1; }; done
}

# The Windows builds, and the sanitizer and fuzz builds on this machine's compiler.
[ "$part" = debian11 ] || build_all mingw64 mingw32 lin64

# The Linux deliverables are built in a Debian 11 root, made once here; where it cannot be made
# or entered, on this machine's own compiler.
if [ "$part" != machine ]; then
  if ! bash "$here/scripts/debian11.sh" setup; then
    log "WARNING: no Debian 11 root: lin64 and lin32 build on this machine's own compiler, for this machine's glibc"
    build_all lin64 lin32
  elif ! bash "$here/scripts/debian11.sh" usable; then
    log "WARNING: this user cannot enter the Debian 11 root (no mount namespace): lin64 and lin32 build on this machine's own compiler"
    build_all lin64 lin32
  else
    build_all debian11-lin64 debian11-lin32
  fi
fi
log "done"
