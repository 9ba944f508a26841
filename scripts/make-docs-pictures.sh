#!/usr/bin/env bash
# Regenerates the pictures under docs/ that the README shows, by rendering the built-in scene
# through the built plugin with quarn-render: the scene as it goes in, each palette, a few
# settings, a strip and a loop of the animation. Run it again whenever the look changes.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${FX_BUILD_DIR:-$root/build}"
docs="$root/docs"

"$root/scripts/install-deps.sh" ffmpeg
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j"$(nproc)" --target quarn-render

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
render=("$build/quarn-render" --quiet)
mkdir -p "$docs"

# still NAME [options]: frame 18 of the scene, where the subject is travelling fast, so the
# stages that follow motion show as well.
still() {
    local name="$1"
    shift
    rm -rf "$work/frames"
    "${render[@]}" --size 480x270 --frames 18 "$@" -o "$work/frames"
    cp "$work/frames/frame_0018.png" "$docs/$name.png"
}

still scene-source --set Mix=0
for palette in Wildfire Sunset Teal Sepia; do
    still "palette-${palette,,}" --set "Palette=$palette"
done
still two-inks --set Palette=Sepia --set Levels=2 --set Halftone=1
still ink-and-plates --set Palette=Sunset --set Ink=1 --set Misreg=1 --set Grain=0.2
still volume-3d --set Palette=Teal --set Volume_3D=1
still keyed-subject --backdrop 0 --set Scope=Person --set Palette=Sunset
still motion-reveal --set Motion_Mode=Motion

# The debris materials: the keyed subject at frame 18, where it travels fast enough to shed, one
# picture per material, tiled five by two over a dark grey.
"$root/scripts/make-debris-pictures.sh" "$build/quarn-render" "$docs/debris-materials.png"

# One loop of the scene as a GIF, and every 20th frame of it side by side.
"${render[@]}" --size 320x180 -o "$work/loop" -o "$docs/scene.gif"
ffmpeg -v error -y -i "$work/loop/frame_%04d.png" \
    -vf "select=not(mod(n\,20)),scale=240:-1,tile=6x1" -frames:v 1 "$work/strip.png"
mv "$work/strip.png" "$docs/scene-strip.png"
"$root/scripts/make-photo-pictures.sh"
ls -l "$docs"
