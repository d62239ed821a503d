#!/usr/bin/env bash
# One working day of the built library with its data folder on a file system whose inode numbers
# exceed 2^32 (XFS with inode64, as on the large volumes of several distributions), in two places:
# below the shared temporary folder and outside it (a folder under /srv):
#   day_on_large_inodes.sh <kassimo_day> <library> [win64|win32]
# With an architecture, the Windows day program runs under Wine (scripts/wine-run.sh), whose drive
# Z: is the root: below the temporary folder is then "C:\temp" of its prefix.
#
# The file system is a sparse image (8 TiB in 16 allocation groups; about 70 MB of real disk, and
# under a second to make) in a folder of the test's own, mounted through a loop device in a mount
# namespace of the test's own: nothing outside sees it, and every mount goes with the namespace.
# Each folder the day uses is checked to have a number above 2^32 before a pass is trusted. Wine
# runs on a copy of its prefix (linked, not copied, file by file) with a server of its own, which
# sees the namespace's mounts. Skipped (status 77), saying why, where nothing can be mounted (not
# root, no xfsprogs, no loop devices).
set -uo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
skip() { echo "skipped: $*"; exit 77; }

if [ "${1:-}" != --inside ]; then
  day=${1:?usage: day_on_large_inodes.sh <kassimo_day> <library> [win64|win32]}
  library=${2:?usage: day_on_large_inodes.sh <kassimo_day> <library> [win64|win32]}
  [ "$(id -u)" -eq 0 ] || skip "mounting a file system with large inode numbers needs root"
  command -v mkfs.xfs >/dev/null || skip "mkfs.xfs is missing (xfsprogs; scripts/setup.sh installs it)"
  command -v unshare >/dev/null || skip "unshare is missing (util-linux)"
  absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
  day=$(absolute "$day") library=$(absolute "$library")
  work=$(mktemp -d "$PWD/large-inodes.XXXXXX") || exit 1
  # The mount point below the shared temporary folder is the one trace outside the namespace.
  temp=$(mktemp -d /tmp/kassimo-large-inodes.XXXXXX) || exit 1
  trap 'rmdir "$temp" 2>/dev/null; rm -rf "$work"' EXIT
  unshare --mount --propagation private bash "$0" --inside "$work" "$temp" "$day" "$library" "${@:3}"
  exit $?
fi

shift
work=$1 temp=$2 day=$3 library=$4 arch=${5:-}
large=4294967296 # 2^32
cleanup() {
  if [ -n "$arch" ] && [ -n "${WINEPREFIX:-}" ]; then
    /usr/lib/wine/wineserver64 -k 2>/dev/null || /usr/lib/wine/wineserver32 -k 2>/dev/null
    sleep 1
  fi
  for m in "${mounts[@]}"; do umount -l "$m" 2>/dev/null; done
}
mounts=()
trap cleanup EXIT

image=$work/xfs.img
truncate -s 8T "$image" || skip "no sparse file of 8 TiB can be made in $work"
mkfs.xfs -q -f -K -d agcount=16 -l size=64m "$image" || skip "mkfs.xfs cannot make the image"
mkdir -p "$work/xfs"
out=$(mount -o loop,inode64 "$image" "$work/xfs" 2>&1) || skip "the image cannot be mounted through a loop device: $out"
mounts=("$work/xfs" "${mounts[@]}")

inode() { stat -c %i "$1"; }
# A new folder of that name whose inode number is above 2^32: folders are spread over the
# allocation groups, and those of the later groups are numbered so.
large_folder() { # parent name
  local i try found=""
  for i in $(seq 1 64); do
    try=$1/.try$i
    mkdir "$try" || return 1
    if [ "$(inode "$try")" -ge "$large" ]; then found=$try; break; fi
  done
  [ -n "$found" ] && mv "$found" "$1/$2"
  rmdir "$1"/.try* 2>/dev/null
  [ -n "$found" ]
}
large_folder "$work/xfs" below && large_folder "$work/xfs" outside ||
  { echo "FAILED: the file system gave no folder an inode number above 2^32"; exit 1; }

# Outside the temporary folder: /srv as the namespace sees it, a file system of its own there.
srv=/srv
[ -d "$srv" ] || srv=/mnt
mount -t tmpfs -o size=1m,mode=0755 kassimo-srv "$srv" || { echo "FAILED: no tmpfs on $srv"; exit 1; }
mounts=("$srv" "${mounts[@]}")
mkdir "$srv/kassimo"
bind() { # folder, where
  mount --bind "$1" "$2" || { echo "FAILED: cannot bind $1 to $2"; exit 1; }
  mounts=("$2" "${mounts[@]}")
}
bind "$work/xfs/outside" "$srv/kassimo"

run_day() { # folder as the library sees it
  if [ -z "$arch" ]; then
    "$day" "$library" --folder "$1"
  else
    (cd "$(dirname "$day")" && bash "$here/scripts/wine-run.sh" "$arch" "$day" "$(basename "$library")" --folder "$1")
  fi
}

if [ -z "$arch" ]; then
  below_mount=$temp
  below=$temp/KKT_large below_seen=$below
  outside=$srv/kassimo/KKT_large
else
  # A prefix of the test's own, so that its Wine server starts in this namespace and sees its
  # mounts: linked file by file to the one of the run (or of the build folder) where that is
  # ready, else made afresh.
  original=${KASSIMO_WINE_DIR:-$(cd "$(dirname "$day")" && pwd)}/wineprefix-$arch
  export KASSIMO_WINE_DIR=$work/wine
  export WINEPREFIX=$KASSIMO_WINE_DIR/wineprefix-$arch
  mkdir -p "$KASSIMO_WINE_DIR"
  if [ -f "$original/.kassimo-ready" ]; then
    flock "$original.lock" cp -al "$original" "$WINEPREFIX" 2>/dev/null ||
      { rm -rf "$WINEPREFIX"; flock "$original.lock" cp -a "$original" "$WINEPREFIX"; } ||
      { echo "FAILED: cannot copy $original"; exit 1; }
  else
    bash "$here/scripts/wine-run.sh" "$arch" --prepare || { echo "FAILED: no Wine prefix for $arch"; exit 1; }
  fi
  below_mount=$WINEPREFIX/drive_c/temp/kassimo-large-inodes
  mkdir -p "$below_mount"
  below='C:\temp\kassimo-large-inodes\KKT_large' below_seen=$below_mount/KKT_large
  outside='Z:\srv\kassimo\KKT_large'
  [ "$srv" = /srv ] || outside='Z:\mnt\kassimo\KKT_large'
fi
bind "$work/xfs/below" "$below_mount"
large_folder "$below_mount" KKT_large && large_folder "$srv/kassimo" KKT_large ||
  { echo "FAILED: the file system gave no data folder an inode number above 2^32"; exit 1; }

failed=0
for place in below outside; do
  if [ "$place" = below ]; then folder=$below seen=$below_seen what="below the shared temporary folder"
  else folder=$outside seen=$srv/kassimo/KKT_large what="outside the temporary folder"; fi
  # The folder and the one it lies in, as the library will examine them.
  for f in "$seen" "$(dirname "$seen")"; do
    [ "$(inode "$f")" -ge "$large" ] || { echo "FAILED: $f has inode number $(inode "$f"), not above 2^32"; exit 1; }
  done
  echo "== $what: $folder (inode number $(inode "$seen"))"
  run_day "$folder" >"$work/day.log" 2>&1
  status=$?
  # Every step's result; its whole answer only where the day failed.
  if [ "$status" -eq 0 ]; then grep -E '^(== |error: |data folder: )' "$work/day.log"; else cat "$work/day.log"; fi | sed 's/^/   /'
  ini=$seen/KKT.ini
  if [ "$status" -ne 0 ]; then
    echo "FAILED: the day $what ended with status $status"; failed=1
  elif [ ! -f "$ini" ] || ! ls "$seen"/ProcessCheck_* >/dev/null 2>&1; then
    echo "FAILED: the day $what kept no KKT.ini or receipt in $seen"; failed=1
  elif [ "$(inode "$ini")" -lt "$large" ]; then
    echo "FAILED: KKT.ini $what has inode number $(inode "$ini"), not above 2^32"; failed=1
  else
    echo "== passed $what: KKT.ini has inode number $(inode "$ini")"
  fi
done
echo "== the image took $(du -m "$image" | cut -f1) MB of real disk"
exit "$failed"
