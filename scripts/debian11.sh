#!/usr/bin/env bash
# The Debian 11 root the Linux deliverables are built in: its GCC 10, glibc 2.31 and the
# development packages of Debian 11, so that the libraries load on systems of that age.
#   scripts/debian11.sh setup          make the root once (debootstrap), or check it
#   scripts/debian11.sh run CMD...     run CMD inside the root, in the current folder
#   scripts/debian11.sh enter CMD...   run CMD on the machine in a mount namespace that has the
#                                      root ready: every "run" within it only changes its root
#                                      (a build that runs the root's compiler for each file)
#   scripts/debian11.sh usable         exit 0 when this user can enter the root
# The root lives in $KASSIMO_CACHE/debian11-root. Inside it the project, the build folders
# and the dependency cache appear at their own paths, so that the paths a build writes mean
# the same inside and outside. Every command gets a mount namespace of its own for that (as
# root; otherwise in a user namespace where the user is root), which ends with the command:
# nothing stays mounted in the root.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$here/scripts/env.sh"

root=$KASSIMO_DEBIAN11_ROOT
log() { printf '[debian11] %s\n' "$*"; }

packages=(
  build-essential g++-multilib
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libtinyxml2-dev libboost-filesystem-dev libboost-locale-dev libboost-system-dev
  libx11-dev libxrandr-dev libxi-dev libxcb1-dev libstb-dev
  libtinyxml2-dev:i386 libboost-filesystem-dev:i386 libboost-locale-dev:i386
  libboost-system-dev:i386 libx11-dev:i386 libxrandr-dev:i386 libxi-dev:i386
  libxcb1-dev:i386 libstb-dev:i386 libgtest-dev:i386 libgmock-dev:i386
)

# unshare's options for a private mount namespace this user may make.
namespace_options() {
  if [ "$(id -u)" -eq 0 ]; then echo "-m"; else echo "-r -m"; fi
}

# in_namespace <chroot|stay> command...: runs the command in a mount namespace of its own in
# which the project, the build folders, the dependency cache and CMake's own files appear inside
# the root at their paths, so that the paths a build writes mean the same inside and outside;
# "chroot" runs it inside the root, "stay" on the machine (see "enter").
in_namespace() {
  local how=$1; shift
  # CMake's own sources of its compiler checks too.
  local binds=("$KASSIMO_ROOT" "$KASSIMO_CACHE" /usr/share/cmake-*) d
  case "$KASSIMO_BUILD/" in "$KASSIMO_ROOT"/*) ;; *) binds+=("$KASSIMO_BUILD") ;; esac
  for d in "${binds[@]}"; do [ -d "$d" ] || mkdir -p "$d"; done
  # shellcheck disable=SC2046
  unshare $(namespace_options) --propagation private -- bash -c '
    set -e
    r=$1 how=$2 cwd=$3; shift 3
    while [ "$1" != -- ]; do
      mkdir -p "$r$1"; mount --bind "$1" "$r$1"; shift
    done
    shift
    for d in /dev /proc /tmp; do mount --rbind "$d" "$r$d"; done
    [ "$how" = chroot ] || KASSIMO_DEBIAN11_ENTERED=$r exec "$@"
    exec chroot "$r" /bin/sh -c '\''cd "$0" 2>/dev/null || cd /; exec "$@"'\'' "$cwd" "$@"
  ' kassimo-root "$root" "$how" "$PWD" "${binds[@]}" -- "$@"
}

run_in_root() { # command...
  # The dependency file a compiler writes names the root's headers as it sees them; outside,
  # they are under the root. Without that, Ninja would find them missing and build anew each time.
  local depfile="" a prev=""
  for a in "$@"; do [ "$prev" != -MF ] || depfile=$a; prev=$a; done
  local status=0
  if [ "${KASSIMO_DEBIAN11_ENTERED:-}" = "$root" ]; then
    # Within "enter": the namespace is ready, only the root changes.
    chroot "$root" /bin/sh -c 'cd "$0" 2>/dev/null || cd /; exec "$@"' "$PWD" "$@" || status=$?
  else
    in_namespace chroot "$@" || status=$?
  fi
  if [ "$status" -eq 0 ] && [ -n "$depfile" ] && [ -f "$depfile" ]; then
    sed -E -i "s#(^| )/(usr|lib|lib32|lib64|libx32)/#\\1$root/\\2/#g; s#$root/usr/share/cmake-#/usr/share/cmake-#g" "$depfile"
  fi
  return "$status"
}

usable() {
  [ -f "$root/.kassimo-ready" ] || return 1
  # shellcheck disable=SC2046
  unshare $(namespace_options) true 2>/dev/null
}

mirror_of() { # pattern: the first URI of the host's Debian sources that matches it
  awk -v p="$1" '/^URIs:/ && $2 ~ p { print $2; exit }' /etc/apt/sources.list.d/debian.sources 2>/dev/null
}

setup() {
  local SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  if [ ! -x "$root/usr/bin/apt-get" ]; then
    local mirror t0=$SECONDS
    mirror=$(mirror_of '/debian/?$'); mirror=${mirror:-http://deb.debian.org/debian}
    command -v debootstrap >/dev/null || { log "debootstrap is not installed"; return 1; }
    log "making the Debian 11 root in $root from $mirror"
    $SUDO rm -rf "$root.tmp"
    $SUDO debootstrap --variant=minbase --arch=amd64 bullseye "$root.tmp" "$mirror" >"$KASSIMO_CACHE/debian11-debootstrap.log" 2>&1 ||
      { log "debootstrap failed: see $KASSIMO_CACHE/debian11-debootstrap.log"; return 1; }
    # The release itself, fixed at its last point release: the build does not change under
    # security updates (which need not be served from the same mirror).
    printf 'deb %s bullseye main\n' "$mirror" | $SUDO tee "$root.tmp/etc/apt/sources.list" >/dev/null
    $SUDO rm -rf "$root"; $SUDO mv "$root.tmp" "$root"
    log "debootstrap done in $((SECONDS - t0))s"
  fi
  local missing=() p
  mapfile -t missing < <("$0" run sh -c 'for p; do dpkg-query -W -f="\${Status}" "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"; done' sh "${packages[@]}")
  if [ ${#missing[@]} -gt 0 ]; then
    local t0=$SECONDS
    log "installing in the root: ${missing[*]}"
    $SUDO "$0" run sh -c 'dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
      apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$@" >/dev/null && apt-get clean' sh "${missing[@]}"
    log "packages installed in $((SECONDS - t0))s"
  fi
  $SUDO touch "$root/.kassimo-ready"
  log "ready: $("$0" run sh -c 'gcc --version | head -n1; ldd --version | head -n1' | tr '\n' ';')"
}

case "${1:-}" in
  setup) setup ;;
  run) shift; [ -d "$root/usr" ] || { echo "no Debian 11 root in $root: run scripts/setup.sh" >&2; exit 1; }; run_in_root "$@" ;;
  enter) shift; [ -d "$root/usr" ] || { echo "no Debian 11 root in $root: run scripts/setup.sh" >&2; exit 1; }; in_namespace stay "$@" ;;
  usable) usable ;;
  *) echo "usage: $0 setup | run CMD... | enter CMD... | usable" >&2; exit 2 ;;
esac
