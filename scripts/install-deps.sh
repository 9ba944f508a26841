#!/usr/bin/env bash
# Installs what building and testing need on Debian 12, skipping what is already there.
# Usage: scripts/install-deps.sh [extra Debian packages...]
set -euo pipefail

packages=(build-essential cmake pkg-config libglew-dev libegl-dev libgl-dev libegl-mesa0
          libgl1-mesa-dri libgtest-dev libpng-dev libjpeg-dev clang-format ffmpeg glslang-tools
          slurm-wlm munge frei0r-plugins-dev melt "$@")
missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi
echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
# Other jobs may be installing at the same time: wait for the package lock rather than fail.
"${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=900 update -qq
"${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends \
    "${missing[@]}"
