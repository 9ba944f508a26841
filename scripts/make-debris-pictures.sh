#!/usr/bin/env bash
# The strip of debris materials the README shows: frame 18 of the built-in scene's keyed subject
# for each material, tiled five by two over a dark grey (the pieces fly over transparency).
# Usage: make-debris-pictures.sh [QUARN_RENDER OUTPUT.png]
#        Without arguments it builds quarn-render (in $FX_BUILD_DIR, default build) and writes
#        docs/debris-materials.png.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ $# -eq 0 ]; then
    build="${FX_BUILD_DIR:-$root/build}"
    "$root/scripts/install-deps.sh" ffmpeg
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
    cmake --build "$build" -j"$(nproc)" --target quarn-render
    set -- "$build/quarn-render" "$root/docs/debris-materials.png"
fi
render="${1:?usage: make-debris-pictures.sh [QUARN_RENDER OUTPUT.png]}"
out="${2:?usage: make-debris-pictures.sh [QUARN_RENDER OUTPUT.png]}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
materials=("Fragment" "Solid" "Leaf Paper" "Water" "Viscous" "Gas Fire" "Light" "Sparks"
    "Sand Dust" "Digital")
i=0
for material in "${materials[@]}"; do
    rm -rf "$work/frames"
    "$render" --quiet --size 240x135 --frames 18 --backdrop 0 --set Scope=Person \
        --set Debris=1 --set "Material=$material" -o "$work/frames"
    cp "$work/frames/frame_0018.png" "$(printf '%s/material_%02d.png' "$work" "$i")"
    i=$((i + 1))
done
ffmpeg -v error -y -i "$work/material_%02d.png" -filter_complex \
    "tile=5x2,format=rgba[t];color=c=0x2a2a2a:s=1200x270[bg];[bg][t]overlay=format=auto,format=rgb24" \
    -frames:v 1 "$out"
