#!/usr/bin/env bash
# What a Linux deliverable asks of the system it loads on, against the oldest systems it is
# made for (glibc 2.17, libX11 1.6, libXrandr 1.5: RHEL 7 and the like):
#   check_linux_imports.sh <library> <readelf>
# - no glibc symbol version above 2.17;
# - in a 32-bit library, none of the C library's calls with 32-bit file offsets that have a
#   64-bit twin (open and open64, __fxstat and __fxstat64, ...);
# - no C++ runtime or compiler support library (GLIBCXX_, CXXABI_, GCC_ versions): it carries
#   its own;
# - only the C library's parts (the dynamic loader among them, for thread-local storage),
#   libX11 and libXrandr as needed libraries;
# - every function taken from the X libraries (the unversioned imports) on one of the lists
#   beside this script: x11_functions.txt (libX11 1.6) and xrandr_functions.txt (libXrandr 1.5).
#   A weak import may be absent at load time and is not checked.
set -uo pipefail
library=$1 readelf=$2
here=$(cd "$(dirname "$0")" && pwd)
status=0
fail() { echo "$library: $1"; shift; printf '  %s\n' "$@"; status=1; }

# Undefined dynamic symbols: binding and name@version, or name alone.
imports=$("$readelf" --dyn-syms -W "$library" | awk '$1 ~ /^[0-9]+:$/ && $7 == "UND" && NF >= 8 { print $5, $8 }') &&
  versions=$("$readelf" -V -W "$library" | sed -n 's/.*Name: \([A-Z_]*[0-9][0-9.]*\) .*/\1/p' | sort -u) &&
  [ -n "$imports" ] || { echo "$library: $readelf cannot read its imports"; exit 1; }

too_new=()
for v in $(echo "$versions" | grep '^GLIBC_[0-9]'); do
  IFS=. read -r major minor _ <<<"${v#GLIBC_}"
  if [ "$major" -gt 2 ] || { [ "$major" -eq 2 ] && [ "${minor:-0}" -gt 17 ]; }; then
    too_new+=("$v: $(echo "$imports" | awk -v v="$v" '{ n = $2; sub(/@.*/, "", n) } $2 ~ "@" v "$" || $2 ~ "@" v " " { print n }' | sort -u | tr '\n' ' ')")
  fi
done
[ ${#too_new[@]} -eq 0 ] || fail "needs glibc newer than 2.17:" "${too_new[@]}"

# The calls of the 32-bit C library that have a twin with 64-bit offsets (every one glibc 2.31
# exports for i386, and stat, lstat, fstat and fstatat, which glibc exports from 2.33 on). Built
# without _FILE_OFFSET_BITS=64, a 32-bit library takes these, and they answer EOVERFLOW for a
# file past 2 GiB and for an inode number past 2^32. fcntl is not among them: its 64-bit twin is
# bound to it on purpose (cmake/glibc_symbol_versions.h).
offset32_calls=(
  __fxstat __fxstatat __lxstat __xstat __open __open_2 __openat_2 __pread_chk _IO_fgetpos
  _IO_fsetpos alphasort creat fallocate fgetpos fopen freopen fseeko fsetpos fstat fstatat fstatfs
  fstatvfs ftello ftruncate ftw fts_children fts_close fts_open fts_read fts_set getdirentries
  getrlimit glob globfree lockf lseek lstat mkostemp mkostemps mkstemp mkstemps mmap nftw open
  openat posix_fadvise posix_fallocate pread preadv preadv2 prlimit pwrite pwritev pwritev2 readdir
  readdir_r scandir scandirat sendfile setrlimit stat statfs statvfs tmpfile truncate versionsort
)
if "$readelf" -h "$library" | grep -q 'Class: *ELF32$'; then
  narrow=$(echo "$imports" | awk '$2 ~ /@GLIBC_/ { n = $2; sub(/@.*/, "", n); print n }' | sort -u |
    grep -Fx -f <(printf '%s\n' "${offset32_calls[@]}"))
  [ -z "$narrow" ] || fail "takes calls with 32-bit file offsets (built without _FILE_OFFSET_BITS=64):" $narrow
fi

runtime=$(echo "$versions" | grep -E '^(GLIBCXX|CXXABI|GCC)_')
[ -z "$runtime" ] || fail "needs a shared C++ runtime or compiler support library:" $runtime

allowed_needed='libc\.so\.6|libm\.so\.6|libdl\.so\.2|libpthread\.so\.0|ld-linux(-x86-64)?\.so\.2|libX11\.so\.6|libXrandr\.so\.2'
needed=$("$readelf" -d -W "$library" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
unexpected=$(echo "$needed" | grep -Evx "$allowed_needed")
[ -z "$unexpected" ] || fail "needs libraries beyond the C library, libX11 and libXrandr:" $unexpected

lists=("$here/x11_functions.txt" "$here/xrandr_functions.txt")
unlisted=$(echo "$imports" | awk '$1 != "WEAK" && $2 !~ /@/ { print $2 }' | sort -u |
  grep -Fvx -f <(cat "${lists[@]}" | grep -v '^#'))
[ -z "$unlisted" ] || fail "imports X functions that are on neither x11_functions.txt (libX11 1.6) nor xrandr_functions.txt (libXrandr 1.5):" $unlisted

if [ "$status" -eq 0 ]; then
  glibc=$(echo "$versions" | grep '^GLIBC_[0-9]' | sort -V | tail -n1)
  echo "$library: newest glibc version $glibc; needs $(echo $needed); $(echo "$imports" | awk '$2 !~ /@/' | wc -l) X functions, all on the lists"
fi
exit "$status"
