#!/usr/bin/env bash
# Installs what is missing (ffmpeg included, for the GIF), builds the plugin and quarn-render,
# and renders the built-in animated scene through the plugin: one PNG a frame and a GIF.
# Usage: scripts/render-demo.sh [output folder, default out/demo]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${FX_BUILD_DIR:-$root/build}"
out="${1:-$root/out/demo}"

"$root/scripts/install-deps.sh" ffmpeg
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j"$(nproc)" --target quarn-render
"$build/quarn-render" -y -o "$out" -o "$out/demo.gif"
echo "Frames in $out/, the loop in $out/demo.gif"
