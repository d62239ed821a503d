#!/usr/bin/env bash
# One working day of the built library on Debian 11: the day program, built in the Debian 11
# root, run inside it (32-bit ones under qemu-user where this machine runs no 32-bit programs):
#   day_in_debian11.sh <kassimo_day> <library>
# Skipped (status 77) with the reason where the root cannot be entered.
set -uo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
if ! bash "$here/scripts/debian11.sh" usable; then
  echo "skipped: the Debian 11 root is missing or this user may not make a mount namespace to enter it"
  exit 77
fi
# The day's own files: a fresh home, and the data folder the library proposes, removed after.
data=$(mktemp -d "${TMPDIR:-/tmp}/kassimo-debian11.XXXXXX")
trap 'rm -rf "$data"' EXIT
bash "$here/scripts/debian11.sh" run env HOME="$data" sh -c 'echo "in: $(. /etc/os-release; echo "$PRETTY_NAME"), $(ldd --version | head -n1)"; exec "$@"' sh "$1" "$2" |
  tee "$data/day.log"
status=${PIPESTATUS[0]}
folder=$(sed -n "s/^data folder: //p" "$data/day.log"); folder=${folder%/.}
case "$folder" in /tmp/KKT_*) rm -rf "$folder" ;; esac
exit "$status"
