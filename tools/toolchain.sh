#!/usr/bin/env bash
# Runs a command with a CPython 3.14 toolchain: the machine's own when it has one, else a Debian root.
#
#   tools/toolchain.sh check        exit 0 when this machine can build and test kerfa directly
#   tools/toolchain.sh run CMD...   run CMD here if it can, else inside the toolchain root; one
#                                   argument is a shell command line ("python3 -V", "cd x && make")
#   tools/toolchain.sh path         print where the toolchain root lives (or would live)
#
# The root is a Debian unstable tree made once with debootstrap and kept under
# ${KERFA_TOOLCHAIN_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/kerfa/toolchain}, in a folder named after a
# hash of its package list, so that a change of the list builds a new root. A root is complete only
# once its marker file exists; anything else (an interrupted set-up) is deleted and built again.
# Mounts are made in a private mount namespace, so they vanish with the command however it ends.
set -euo pipefail

PACKAGES=(
    python3-dev python3-pytest python3-hypothesis python3-numpy python3-scipy python3-matplotlib
    python3-scikit-build-core python3-pip python3-venv python3-build python3-mypy python3-networkx
    python3-distributed python3.14-dbg python3-meshio python3-gmsh
    python3-sphinx furo python3-myst-parser chromium dbus-x11
    g++ make cmake ninja-build libgtest-dev binutils clang clang-tidy libclang-rt-dev
    scotch
)
SUITES=(sid forky)

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cache=${KERFA_TOOLCHAIN_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/kerfa/toolchain}
key=$(printf '%s\n' "${PACKAGES[@]}" | sha256sum | cut -c1-16)
root="$cache/root-$key"

say() { printf 'toolchain: %s\n' "$*" >&2; }

# A usable interpreter is 3.14 or a newer 3.x with its headers and the test packages.
native_ok() {
    command -v python3 >/dev/null 2>&1 || return 1
    python3 - <<'EOF' >/dev/null 2>&1 || return 1
import os, sys, sysconfig
assert sys.version_info >= (3, 14)
assert os.path.exists(os.path.join(sysconfig.get_path("include"), "Python.h"))
import pytest, hypothesis, numpy, scipy, matplotlib, networkx, mypy, build  # noqa: F401
EOF
    local tool
    for tool in cmake ninja c++ clang++ python3.14-dbg; do
        command -v "$tool" >/dev/null 2>&1 || return 1
    done
}

mirror() {
    # The Debian mirror the host itself uses; the toolchain fetches from nowhere else.
    local uri=""
    if [ -r /etc/apt/sources.list.d/debian.sources ]; then
        uri=$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources)
    fi
    if [ -z "$uri" ] && [ -r /etc/apt/sources.list ]; then
        uri=$(awk '$1 == "deb" && $0 !~ /security/ {print ($2 ~ /^\[/ ? $3 : $2); exit}' /etc/apt/sources.list)
    fi
    [ -n "$uri" ] || { say "cannot find a Debian mirror in the host's apt sources"; exit 1; }
    printf '%s\n' "$uri"
}

build_root() {
    [ -e "$root/.kerfa-complete" ] && return 0
    mkdir -p "$cache"
    # Held only while the root is made, so that concurrent first runs build it once; the lock is
    # released (the descriptor closed) before the command runs.
    exec 9>"$cache/lock"
    flock 9
    if [ -e "$root/.kerfa-complete" ]; then exec 9>&-; return 0; fi
    if [ "$(id -u)" != 0 ]; then
        say "setting up the toolchain needs root (debootstrap and chroot); run as root or install Python 3.14 with its headers"
        exit 1
    fi
    if ! command -v debootstrap >/dev/null 2>&1; then
        say "installing debootstrap on this machine (apt-get)"
        apt-get update -qq >/dev/null
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap >/dev/null
    fi
    local url tmp suite
    url=$(mirror)
    tmp="$root.partial"
    for suite in "${SUITES[@]}"; do
        # Nothing is ever mounted inside a partial root (mounts live in private namespaces),
        # and --one-file-system keeps a stray mount from being followed all the same.
        rm -rf --one-file-system "$tmp"
        say "building the Debian $suite toolchain root in $root (about 4 minutes, about 4 GB of disk)"
        if debootstrap --variant=minbase --include="$(IFS=,; echo "${PACKAGES[*]}")" \
                "$suite" "$tmp" "$url" >"$cache/debootstrap.log" 2>&1; then
            echo "$suite ${PACKAGES[*]}" >"$tmp/.kerfa-complete"
            mv "$tmp" "$root"
            say "toolchain root ready"
            exec 9>&-
            return 0
        fi
        say "debootstrap of $suite failed (log: $cache/debootstrap.log)"
    done
    exit 1
}

run_in_root() {
    build_root
    # The checkout appears at the same path inside the root, so build trees stay valid across runs.
    exec unshare --mount --propagation private -- bash -c '
        set -e
        root=$1; here=$2; shift 2
        mount -t proc proc "$root/proc"
        mount --bind /dev "$root/dev"
        mkdir -p "$root$here"
        mount --bind "$here" "$root$here"
        exec chroot "$root" env -i HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" CI="${CI:-}" \
            PATH=/usr/local/bin:/usr/bin:/bin:/usr/local/sbin:/usr/sbin:/sbin KERFA_IN_TOOLCHAIN=1 \
            bash -c "cd \"\$0\" && exec \"\$@\"" "$here" "$@"
    ' kerfa-toolchain "$root" "$here" "$@"
}

case "${1:-}" in
    check) native_ok ;;
    path) echo "$root" ;;
    run)
        shift
        [ $# -gt 0 ] || { echo "usage: tools/toolchain.sh run CMD..." >&2; exit 2; }
        # A single argument is a command line for the shell, so that quoting it whole works too.
        if [ $# -eq 1 ]; then set -- bash -c "$1"; fi
        if native_ok; then exec "$@"; fi
        run_in_root "$@"
        ;;
    *) echo "usage: tools/toolchain.sh check | path | run CMD..." >&2; exit 2 ;;
esac
