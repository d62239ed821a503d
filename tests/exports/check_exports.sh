#!/usr/bin/env bash
# What a built deliverable shows the platform's process: exactly the four undecorated entry
# points, and only libraries every machine of its kind has.
#   check_exports.sh <library> <linux|windows> <tool> [extra allowed library...]
# <tool> is readelf (Linux) or the toolchain's objdump (Windows). Extra allowed libraries are
# those a test build links besides (the sanitizers' runtimes).
set -uo pipefail
library=$1 kind=$2 tool=$3
shift 3
extra=("$@")

entry_points='DestroyObject GetClassNames GetClassObject SetPlatformCapabilities'
case "$kind" in
  linux)
    # Defined dynamic symbols, whatever their binding (GNU-unique ones too).
    exports=$("$tool" --dyn-syms -W "$library" |
      awk '$1 ~ /^[0-9]+:$/ && $7 != "UND" && NF >= 8 { sub(/@.*/, "", $8); print $8 }' | sort -u)
    needed=$("$tool" -d -W "$library" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
    # The C library and its parts, and the X libraries of the window with what they need.
    allowed='libc\.so\..*|libm\.so\..*|libpthread\.so\..*|libdl\.so\..*|ld-linux.*\.so\..*|libX11\.so\..*|libXrandr\.so\..*|libXext\.so\..*|libXrender\.so\..*|libxcb\.so\..*|libXau\.so\..*|libXdmcp\.so\..*'
    ;;
  windows)
    exports=$("$tool" -p "$library" | awk '/^\[Ordinal\/Name Pointer\] Table/ { on = 1; next } on && /^\t\[/ { print $NF; next } on { on = 0 }' | sort -u)
    needed=$("$tool" -p "$library" | sed -n 's/^\tDLL Name: //p')
    # Windows' own DLLs: the kernel, the C runtime, the window, its drawing and the registry.
    allowed='[Kk][Ee][Rr][Nn][Ee][Ll]32\.[Dd][Ll][Ll]|[Mm][Ss][Vv][Cc][Rr][Tt]\.[Dd][Ll][Ll]|[Uu][Ss][Ee][Rr]32\.[Dd][Ll][Ll]|[Gg][Dd][Ii]32\.[Dd][Ll][Ll]|[Mm][Ss][Ii][Mm][Gg]32\.[Dd][Ll][Ll]|[Aa][Dd][Vv][Aa][Pp][Ii]32\.[Dd][Ll][Ll]'
    ;;
  *) echo "usage: $0 <library> <linux|windows> <tool> [extra allowed...]" >&2; exit 2 ;;
esac
for e in "${extra[@]}"; do allowed="$allowed|$e"; done

status=0
if [ "$(echo $exports)" != "$entry_points" ]; then
  echo "exports of $library are not the four entry points:"
  echo "$exports" | head -n 40
  echo "($(echo "$exports" | grep -c .) in all)"
  status=1
fi
unexpected=$(echo "$needed" | grep -Evx "$allowed")
if [ -n "$unexpected" ]; then
  echo "$library needs libraries beyond the allowed ones:"
  echo "$unexpected"
  status=1
fi
[ "$status" -eq 0 ] && echo "$library: exports $(echo $exports); needs $(echo $needed)"
exit "$status"
