#!/usr/bin/env bash
# Installs what the Windows cross-build needs on Debian 12, skipping what is already there, and
# fetches Debian's GLEW source. With --wine it also installs Wine, the virtual X server and the
# Mesa GL libraries that Wine's OpenGL driver loads, for running the DLL's checks.
# Usage: scripts/install-windows-deps.sh [--wine] [folder for the GLEW source]
#        (default build-windows/glew-src, where build-windows.sh looks for it)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

with_wine=0
if [ "${1:-}" = "--wine" ]; then
    with_wine=1
    shift
fi
glew_dir="${1:-$root/build-windows/glew-src}"

# The posix thread model brings std::mutex; the default win32 one of GCC 12 lacks it.
packages=(cmake make g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 dpkg-dev xz-utils)
if [ "$with_wine" -eq 1 ]; then
    # Wine's X11 and OpenGL drivers open these at run time; they are only "recommended".
    packages+=(wine wine64 xvfb xauth libgl1 libglx-mesa0 libgl1-mesa-dri libxext6 libxrender1
               libxrandr2 libxi6 libxcursor1 libxfixes3 libxcomposite1 libxinerama1 libxxf86vm1)
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
apt_get=("${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=900 -y -qq)

# `apt-get source` needs a deb-src entry; Debian 12's default sources have none.
src_list=/etc/apt/sources.list.d/quarn-bookworm-src.list
need_update=0
# apt refuses two entries of one archive with different keyrings, so reuse the one in use.
if ! grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    keyring=$(grep -hs -m1 '^Signed-By:' /etc/apt/sources.list.d/*.sources | awk '{print $2}' || true)
    options=""
    if [ -n "$keyring" ]; then options="[signed-by=$keyring] "; fi
    echo "deb-src ${options}http://deb.debian.org/debian bookworm main" |
        "${sudo_cmd[@]}" tee "$src_list" >/dev/null
    if ! apt-get indextargets >/dev/null 2>&1; then
        "${sudo_cmd[@]}" rm -f "$src_list"
        echo "cannot add a deb-src entry for bookworm main next to the present sources" >&2
        exit 1
    fi
    need_update=1
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
if [ ${#missing[@]} -gt 0 ] || [ "$need_update" -eq 1 ]; then
    "${apt_get[@]}" update
fi
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    "${apt_get[@]}" install --no-install-recommends "${missing[@]}"
fi

# Debian's GLEW 2.2 source; only src/glew.c and the headers are used.
if [ ! -f "$glew_dir/src/glew.c" ]; then
    # The entry may be there from an earlier run whose index update never happened.
    if ! apt-cache showsrc glew 2>/dev/null | grep -q '^Package: glew'; then
        "${apt_get[@]}" update
    fi
    mkdir -p "$glew_dir.download"
    sandbox=()
    if [ "$(id -u)" -eq 0 ]; then sandbox=(-o APT::Sandbox::User=root); fi
    (cd "$glew_dir.download" && apt-get source "${sandbox[@]}" --download-only -qq glew)
    rm -rf "$glew_dir"
    mkdir -p "$glew_dir"
    orig=$(ls "$glew_dir.download"/glew_*.orig.tar.* | head -n 1)
    tar -xf "$orig" -C "$glew_dir" --strip-components=1
    rm -rf "$glew_dir.download"
fi
