# Shared settings of the project's scripts (sourced, not run).
KASSIMO_ROOT=${KASSIMO_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
KASSIMO_CACHE=${KASSIMO_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kassimo-deps}
KASSIMO_BUILD=${KASSIMO_BUILD:-$KASSIMO_ROOT/build}
export KASSIMO_ROOT KASSIMO_CACHE KASSIMO_BUILD

# How this machine runs 32-bit Linux programs: prints "native", "emulated" (through
# qemu-user, registered for i386 ELF binaries with binfmt_misc) or "none". The probe is
# a tiny static i386 program that prints the machine name the kernel gives it: a 64-bit
# kernel running it natively says "x86_64", qemu-user says "i686".
kassimo_i386_mode() {
  local probe=$KASSIMO_CACHE/probe/uname-i386
  if [ ! -x "$probe" ]; then
    mkdir -p "$KASSIMO_CACHE/probe"
    printf '#include <stdio.h>\n#include <sys/utsname.h>\nint main(void){struct utsname u;if(uname(&u))return 1;puts(u.machine);return 0;}\n' \
      >"$KASSIMO_CACHE/probe/uname-i386.c"
    gcc -m32 -static -O2 "$KASSIMO_CACHE/probe/uname-i386.c" -o "$probe.tmp" 2>/dev/null && mv "$probe.tmp" "$probe" \
      || { rm -f "$probe.tmp"; echo none; return; }
  fi
  case "$("$probe" 2>/dev/null)" in
    x86_64) echo native ;;
    i?86) echo emulated ;;
    *) echo none ;;
  esac
}

# The Debian 11 root the Linux deliverables are built in (scripts/debian11.sh).
KASSIMO_DEBIAN11_ROOT=${KASSIMO_DEBIAN11_ROOT:-$KASSIMO_CACHE/debian11-root}
export KASSIMO_DEBIAN11_ROOT

# The library preloaded into 32-bit Wine under qemu-user (scripts/preload/trapno_fix.c), built
# once per version of its source into $KASSIMO_CACHE/preload/<hash>/lib/<multiarch>/: prints the
# LD_PRELOAD value. Its literal $LIB is expanded by each process's own loader, so 32-bit
# processes load the library and 64-bit ones (Wine's server) its empty twin.
kassimo_wine32_preload() {
  local src=$KASSIMO_ROOT/scripts/preload/trapno_fix.c sum dir a
  sum=$(sha256sum "$src" 2>/dev/null | cut -c1-16) && [ -n "$sum" ] || return 1
  dir=$KASSIMO_CACHE/preload/$sum
  if [ ! -f "$dir/.done" ]; then
    for a in "-m32 i386-linux-gnu" "-m64 x86_64-linux-gnu"; do
      set -- $a
      mkdir -p "$dir/lib/$2" &&
        gcc "$1" -O2 -Wall -shared -fPIC "$src" -o "$dir/lib/$2/trapno_fix.so.$$" -ldl &&
        mv -f "$dir/lib/$2/trapno_fix.so.$$" "$dir/lib/$2/trapno_fix.so" || return 1
    done
    touch "$dir/.done"
  fi
  printf '%s/$LIB/trapno_fix.so' "$dir"
}
