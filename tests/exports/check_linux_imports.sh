#!/usr/bin/env bash
# What a Linux deliverable asks of the system it loads on, against the oldest systems it is
# made for (glibc 2.28, libX11 1.6):
#   check_linux_imports.sh <library> <readelf>
# - no glibc symbol version above 2.28;
# - no C++ runtime or compiler support library (GLIBCXX_, CXXABI_, GCC_ versions): it carries
#   its own;
# - only the C library's parts (the dynamic loader among them, for thread-local storage),
#   libX11 and libXrandr as needed libraries;
# - every function taken from the X libraries (the unversioned imports) on the list beside this
#   script, of functions libX11 1.6 and libXrandr have. A weak import may be absent at load
#   time and is not checked.
set -uo pipefail
library=$1 readelf=$2
here=$(cd "$(dirname "$0")" && pwd)
status=0
fail() { echo "$library: $1"; shift; printf '  %s\n' "$@"; status=1; }

# Undefined dynamic symbols: binding and name@version, or name alone.
imports=$("$readelf" --dyn-syms -W "$library" | awk '$1 ~ /^[0-9]+:$/ && $7 == "UND" && NF >= 8 { print $5, $8 }')
versions=$("$readelf" -V -W "$library" | sed -n 's/.*Name: \([A-Z_]*[0-9][0-9.]*\) .*/\1/p' | sort -u)

too_new=()
for v in $(echo "$versions" | grep '^GLIBC_[0-9]'); do
  IFS=. read -r major minor _ <<<"${v#GLIBC_}"
  if [ "$major" -gt 2 ] || { [ "$major" -eq 2 ] && [ "${minor:-0}" -gt 28 ]; }; then
    too_new+=("$v: $(echo "$imports" | awk -v v="$v" '{ n = $2; sub(/@.*/, "", n) } $2 ~ "@" v "$" || $2 ~ "@" v " " { print n }' | sort -u | tr '\n' ' ')")
  fi
done
[ ${#too_new[@]} -eq 0 ] || fail "needs glibc newer than 2.28:" "${too_new[@]}"

runtime=$(echo "$versions" | grep -E '^(GLIBCXX|CXXABI|GCC)_')
[ -z "$runtime" ] || fail "needs a shared C++ runtime or compiler support library:" $runtime

allowed_needed='libc\.so\.6|libm\.so\.6|libdl\.so\.2|libpthread\.so\.0|ld-linux(-x86-64)?\.so\.2|libX11\.so\.6|libXrandr\.so\.2'
needed=$("$readelf" -d -W "$library" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
unexpected=$(echo "$needed" | grep -Evx "$allowed_needed")
[ -z "$unexpected" ] || fail "needs libraries beyond the C library, libX11 and libXrandr:" $unexpected

x11_list=$here/x11_functions.txt
unlisted=$(echo "$imports" | awk '$1 != "WEAK" && $2 !~ /@/ { print $2 }' | sort -u |
  grep -Fvx -f <(grep -v '^#' "$x11_list"))
[ -z "$unlisted" ] || fail "imports functions that are not on $(basename "$x11_list") (libX11 1.6, libXrandr):" $unlisted

if [ "$status" -eq 0 ]; then
  glibc=$(echo "$versions" | grep '^GLIBC_[0-9]' | sort -V | tail -n1)
  echo "$library: newest glibc version $glibc; needs $(echo $needed); $(echo "$imports" | awk '$2 !~ /@/' | wc -l) X functions, all on the list"
fi
exit "$status"
