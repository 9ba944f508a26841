#!/usr/bin/env bash
# Makes the README's pictures of real photographs: NASA's portrait of the astronaut Eileen
# Collins (public domain) and Rachel Michetti's coffee cup (CC0), both from the data folder of
# Debian's scikit-image package, fetched with `apt-get download` (not installed) and printed
# through the built plugin by quarn-render. make-docs-pictures.sh calls it; it also runs alone.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${FX_BUILD_DIR:-$root/build}"
docs="$root/docs"
render=("$build/quarn-render" --quiet --overwrite)

# Run by itself (in a fresh clone, say), it builds the renderer; after make-docs-pictures.sh the
# build is already up to date.
"$root/scripts/install-deps.sh" ffmpeg
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build "$build" -j"$(nproc)" --target quarn-render
mkdir -p "$docs"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
if ! (cd "$work" && apt-get download python3-skimage); then
    apt-get update -qq
    (cd "$work" && apt-get download python3-skimage)
fi
data=./usr/lib/python3/dist-packages/skimage/data
dpkg-deb --fsys-tarfile "$work"/python3-skimage_*.deb |
    tar -x -C "$work" "$data/astronaut.png" "$data/coffee.png"
astronaut="$work/$data/astronaut.png"
coffee="$work/$data/coffee.png"

"${render[@]}" -i "$astronaut" --size 320x320 --set Mix=0 -o "$docs/photo-astronaut-source.png"
"${render[@]}" -i "$astronaut" --size 320x320 --set Palette=Sunset -o "$docs/photo-astronaut.png"
"${render[@]}" -i "$coffee" --size 360x240 --set Palette=Teal --set Levels=3 --set Halftone=1 \
    -o "$docs/photo-coffee-teal.png"
# The luma key makes the bright cup and saucer the subject, and the volume look follows them.
"${render[@]}" -i "$coffee" --size 360x240 --set Palette=Sepia --set Scope=Person \
    --set "Mask_Source=Luma Key" --set Luma_Key=0.45 --set Volume_3D=1 \
    -o "$docs/photo-coffee-volume.png"
# One command, five frames: Levels ramped from 2 to 6.
"${render[@]}" -i "$coffee" --size 240x160 --frames 5 --set Levels=2..6 -o "$work/ramp"
ffmpeg -v error -y -i "$work/ramp/frame_%04d.png" -vf tile=5x1 -frames:v 1 \
    "$docs/photo-coffee-levels-ramp.png"
