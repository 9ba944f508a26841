#!/usr/bin/env bash
# Seconds per frame of the frei0r filter in ffmpeg (`ffmpeg -vf frei0r`) against quarn-render on
# the same 1080p clip, and of ffmpeg's own decoding and encoding with no filter. Each side runs
# with 1 frame and with N + 1 frames, so a frame's time leaves out the start (context, programs):
# (T(N + 1) - T(1)) / N. The sides run interleaved, round after round, so a busy machine slows
# them alike; the ratio frei0r / quarn-render is reported per round as a median with its range.
# Inside the filter (FX_FREI0R_TIMES), the upload, effect and read-back times of its frames
# after the first.
# Usage: scripts/bench-frei0r.sh [build folder] [frames N (default 4)] [rounds (default 3)]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
frames="${2:-4}"
rounds="${3:-3}"
filter_dir="$build/frei0r"
render="$build/quarn-render"
[ -f "$filter_dir/quarn_corvane.so" ] || { echo "no $filter_dir/quarn_corvane.so: build it" >&2; exit 1; }
[ -x "$render" ] || { echo "no $render: build it" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir clip
ffmpeg -v error -f lavfi -i "testsrc2=size=1920x1080:rate=25" -frames:v $((frames + 1)) \
    -pix_fmt rgba clip/%03d.png

# Seconds a command takes, to the millisecond.
seconds() {
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    awk "BEGIN { print $end - $start }"
}
ffmpeg_frei0r() { # frames
    rm -rf out && mkdir out
    FREI0R_PATH="$filter_dir" FX_FREI0R_TIMES=1 ffmpeg -v error -framerate 25 -i clip/%03d.png \
        -frames:v "$1" -vf frei0r=filter_name=quarn_corvane out/%03d.png 2>stages.txt
}
ffmpeg_alone() {
    rm -rf out && mkdir out
    ffmpeg -v error -framerate 25 -i clip/%03d.png -frames:v "$1" out/%03d.png
}
quarn_render() {
    rm -rf out
    "$render" -q -i clip --fps 25 --frames "$1" -o out/
}

per_frame() { # command: seconds per frame without the start
    local one many
    one=$(seconds "$1" 1)
    many=$(seconds "$1" $((frames + 1)))
    awk "BEGIN { print ($many - $one) / $frames }"
}

declare -a f0r qr plain ratio
for ((r = 0; r < rounds; ++r)); do
    f0r+=("$(per_frame ffmpeg_frei0r)")
    stages="$(grep -o 'frames: .*' stages.txt || true)"
    qr+=("$(per_frame quarn_render)")
    plain+=("$(per_frame ffmpeg_alone)")
    ratio+=("$(awk "BEGIN { print ${f0r[r]} / ${qr[r]} }")")
    printf 'round %d: ffmpeg -vf frei0r %.3f s/frame, quarn-render %.3f s/frame, ffmpeg alone %.3f s/frame\n' \
        $((r + 1)) "${f0r[r]}" "${qr[r]}" "${plain[r]}"
    echo "  inside the filter, $stages"
done
stats() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "median %.3f (min %.3f, max %.3f)", v[int((NR + 1) / 2)], v[1], v[NR] }'; }
echo "1920x1080, $frames frames a run, $rounds rounds"
echo "ffmpeg -vf frei0r: $(stats "${f0r[@]}") s/frame"
echo "quarn-render:      $(stats "${qr[@]}") s/frame"
echo "ffmpeg alone:      $(stats "${plain[@]}") s/frame (decoding and PNG encoding)"
echo "ratio frei0r / quarn-render: $(stats "${ratio[@]}")"
