#!/usr/bin/env bash
# What rendering in chunks costs over one render, in CPU time: each chunk after the first
# renders a preroll and one seam frame more, starts its own process, and has ffmpeg decode and
# drop the frames before it. Short 1920x1080 runs measure the three costs (interleaved, ROUNDS
# times, medians with min..max); the script then works out a 10-minute 1080p30 job split 2, 8 and
# 32 ways on paper.
# Usage: scripts/bench-farm.sh [ROUNDS]    (default 3; FX_BUILD_DIR chooses the build folder)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${FX_BUILD_DIR:-$root/build}"
rounds="${1:-3}"
preroll=240 # quarn-render's default

"$root/scripts/install-deps.sh"
[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j"$(nproc)" --target quarn-render > /dev/null
render="$build/quarn-render"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
ffmpeg -v error -f lavfi -i "testsrc2=s=1920x1080:r=30:d=2.2" -c:v libx264 -pix_fmt yuv420p \
    -g 30 clip.mp4

# CPU seconds (user + system, ffmpeg included) of one quarn-render run.
cpu() {
    rm -rf out
    /usr/bin/time -f "%U %S" -o time.txt "$render" -q -i clip.mp4 "$@" -o out/ > /dev/null
    awk '{ printf "%.3f\n", $1 + $2 }' time.txt
}
declare -a short long skipped
for ((r = 0; r < rounds; r++)); do
    short+=("$(cpu --range 0..10)")                # start-up and 10 frames
    long+=("$(cpu --range 0..30)")                 # start-up and 30 frames
    skipped+=("$(cpu --range 56..66 --preroll 0)") # start-up, 56 frames dropped, 10 frames
done

python3 - "$preroll" "${short[*]}" "${long[*]}" "${skipped[*]}" <<'EOF'
import statistics, sys
preroll = int(sys.argv[1])
short, long_, skipped = ([float(x) for x in a.split()] for a in sys.argv[2:5])
def spread(values):
    return f"{statistics.median(values):.3f} ({min(values):.3f}..{max(values):.3f})"
frame = [(b - a) / 20 for a, b in zip(short, long_)]
start = [a - 10 * f for a, f in zip(short, frame)]
drop = [(c - a) / 56 for a, c in zip(short, skipped)]
print(f"CPU seconds, medians (min..max) of {len(short)} interleaved rounds at 1920x1080:")
print(f"  a rendered frame:          {spread(frame)}")
print(f"  a process's start:         {spread(start)}")
print(f"  a frame decoded, dropped:  {spread(drop)}")
tf, t0, td = (statistics.median(v) for v in (frame, start, drop))
frames = 10 * 60 * 30
single = t0 + frames * tf
print(f"\nA 10-minute 1080p30 job ({frames} frames), preroll {preroll}: one render "
      f"{single / 3600:.2f} CPU hours")
print("chunks | extra frames rendered | extra CPU | their rendering | chunked / single")
for k in (2, 8, 32):
    starts = [frames * i // k for i in range(k)]
    extra_frames = sum(min(preroll, s - 1) + 1 for s in starts[1:])
    dropped = sum(max(0, s - 1 - preroll) for s in starts[1:])
    extra = (k - 1) * t0 + extra_frames * tf + dropped * td
    print(f"{k:6} | {extra_frames:21} | {extra / 60:6.1f} min | "
          f"{extra_frames * tf / extra * 100:15.0f}% | {(single + extra) / single:.4f}")
EOF
