#!/usr/bin/env bash
# quarn-farm as a user runs it, on the one-node Slurm cluster of scripts/slurm-local.sh: a keyed
# clip with a moving subject rendered in chunks must equal one quarn-render frame for frame;
# a preroll too short shows as a seam; a chunk killed half-way is rendered again alone with
# --resume; bad input gets a message and loses nothing.
# Usage: farm_test.sh QUARN_RENDER QUARN_FARM SCRIPTS_DIR
set -uo pipefail
render="$1"
farm="$2"
scripts="$3"

if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: the one-node cluster runs its daemons as root"
    exit 77
fi
work="$(mktemp -d /var/tmp/quarn-farm-test.XXXXXX)"
cleanup() {
    [ -n "${started:-}" ] && env -u LD_PRELOAD "$scripts/slurm-local.sh" stop
    rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

failures=0
check() { # description, then a command that must succeed
    local what="$1"
    shift
    if "$@"; then
        echo "ok: $what"
    else
        echo "FAILED: $what"
        failures=$((failures + 1))
    fi
}
# Every frame of folder $2 equals the same-named one of folder $1.
same_frames() {
    local a="$1" b="$2" count=0 f
    [ "$(ls "$a" | wc -l)" -eq "$(ls "$b" | wc -l)" ] || { echo "  $a and $b differ in count"; return 1; }
    for f in "$a"/*.png; do
        cmp -s "$f" "$b/$(basename "$f")" || { echo "  $(basename "$f") differs"; count=$((count + 1)); }
    done
    [ "$count" -eq 0 ]
}
contains() { grep -q -- "$2" "$1" || { echo "  \"$2\" not in:"; sed 's/^/    /' "$1"; return 1; }; }
status_is() { [ "$1" -eq "$2" ] || { echo "  exit status $1, not $2"; return 1; }; }

# A subject keyed out over transparency, moving across the frame, with sound: 45 frames.
ffmpeg -v error -f lavfi -i "color=c=black@0:s=160x90:r=30:d=1.5,format=rgba[bg];color=c=orange:s=36x48:r=30:d=1.5,format=rgba,geq=r='200+40*sin(X/5)':g='120+60*cos(Y/6)':b=60:a=255[fg];[bg][fg]overlay=x='10+60*t':y='20+10*sin(3*t)':format=auto" \
    -f lavfi -i "sine=frequency=440:duration=1.5" -c:v prores_ks -profile:v 4444 \
    -pix_fmt yuva444p10le -c:a pcm_s16le -shortest clip.mov || exit 1
# The debris pieces forget where a render started within 3 s of the host's clock: a longer clip,
# 120 frames at 15 fps, whose last chunk of three (frames 80 to 119) starts its 75 frames (5 s) of
# preroll at frame 5, so its pieces really have to come together with one render's.
ffmpeg -v error -f lavfi -i "color=c=black@0:s=160x90:r=15:d=8,format=rgba[bg];color=c=orange:s=36x48:r=15:d=8,format=rgba,geq=r='200+40*sin(X/5)':g='120+60*cos(Y/6)':b=60:a=255[fg];[bg][fg]overlay=x='62+50*sin(2*t)':y='20+10*sin(3*t)':format=auto" \
    -c:v prores_ks -profile:v 4444 -pix_fmt yuva444p10le long.mov || exit 1
sparks=(--set Material=Sparks --set Scope=Person)
"$render" -q -i clip.mov -o single/ -o single.mov -o single.mp4 || exit 1
"$render" -q -i long.mov "${sparks[@]}" --codec hap-alpha -o single-sparks/ -o single-sparks.mov ||
    exit 1
# The frames of two videos decode the same.
same_video() {
    [ "$(ffmpeg -v error -i "$1" -map 0:v -f md5 -)" = "$(ffmpeg -v error -i "$2" -map 0:v -f md5 -)" ]
}

# Bad input, refused before anything is submitted.
code=0; "$farm" --engine local --chunks 46 -- -i clip.mov -o out/ 2> err.txt || code=$?
check "more chunks than frames" status_is $code 2
check "  ... says so" contains err.txt "more than the 45 frames"
code=0; "$farm" --engine local --chunks 2 -- -i clip.mov --range 40..50 -o out/ 2> err.txt || code=$?
check "a range outside the input" status_is $code 2
check "  ... says so" contains err.txt "outside the input's 45 frames"
code=0; "$farm" --engine local --work missing/work -- -i clip.mov -o out/ 2> err.txt || code=$?
check "a working folder whose parent is missing" status_is $code 1
check "  ... says so" contains err.txt "does not exist"
mkdir nobin && ln -s "$(command -v ffmpeg)" "$(command -v ffprobe)" nobin/
code=0; PATH="$work/nobin" "$farm" --chunks 2 --work w0 -- -i clip.mov -o out/ 2> err.txt ||
    code=$?
check "Slurm absent" status_is $code 1
check "  ... says so and leaves no output" bash -c "grep -q 'Slurm is not installed' err.txt && [ ! -e out ]"
rm -rf w0
code=0; "$render" -q -i clip.mov --range 10..20 --preroll 30 -o clamped/ 2> err.txt || code=$?
check "a preroll before the first frame is clamped" status_is $code 0
check "  ... with a note" contains err.txt "reaches before the input's first frame"
check "  ... and matches one render" bash -c \
    "for i in \$(seq 1 10); do cmp -s \$(printf single/frame_%04d.png \$((i + 10))) \$(printf clamped/frame_%04d.png \$i) || exit 1; done"

# The local engine, for trying it out.
"$farm" --engine local --chunks 2 --work w1 -- -i clip.mov -o local/ > out.txt 2>&1
check "local engine: chunks equal one render" same_frames single local
# A still and the built-in scene are sequences of their own frames.
cp single/frame_0010.png still.png
for input in "still:-i still.png" "scene:--size 160x90"; do
    name="${input%%:*}"
    read -r -a options <<< "${input#*:}"
    "$render" -q "${options[@]}" --frames 12 -o "$name-single/"
    "$farm" --engine local --chunks 3 --work "w-$name" -- "${options[@]}" --frames 12 -o "$name-farm/" \
        > out.txt 2>&1
    check "local engine: the $name in chunks equals one render" same_frames "$name-single" "$name-farm"
done

# The one-node cluster.
# Slurm's daemons are not ours to sanitize: they start without a sanitizer build's preload.
if ! env -u LD_PRELOAD "$scripts/slurm-local.sh" status > /dev/null 2>&1; then
    env -u LD_PRELOAD "$scripts/slurm-local.sh" start > slurm.txt || { cat slurm.txt; exit 1; }
    started=1
fi
export SLURM_CONF="${QUARN_SLURM_DIR:-/run/quarn-slurm}/slurm.conf"

code=0; "$farm" --engine slurm --chunks 3 --work w2 -- -i clip.mov -o farm/ -o farm.mov -o farm.mp4 \
    > out.txt 2>&1 || code=$?
check "Slurm, defaults: the job succeeds" status_is $code 0
check "  ... every frame equals one render" same_frames single farm
check "  ... ProRes segments joined decode as one render's video" same_video single.mov farm.mov
check "  ... and so does the h264 encoded once" same_video single.mp4 farm.mp4
check "  ... and carries the sound" bash -c \
    "ffprobe -v error -show_entries stream=codec_type -of csv=p=0 farm.mov | grep -qx audio"
check "  ... and the working folder is gone" test ! -e w2

code=0; "$farm" --chunks 3 --preroll 75 --work w3 -- -i long.mov "${sparks[@]}" --codec hap-alpha \
    -o farm-sparks/ -o farm-sparks.mov > out.txt 2>&1 || code=$?
check "Slurm, Material Sparks and Scope Person, 75 frames of preroll: every frame equals one render" \
    bash -c "[ $code -eq 0 ] && $(declare -f same_frames); same_frames single-sparks farm-sparks"
check "  ... and the HAP segments joined decode as one render's video" \
    same_video single-sparks.mov farm-sparks.mov

# A preroll too short: the seams say where chunks part from one render.
code=0; "$farm" --chunks 3 --preroll 3 --strict --work w4 -- -i clip.mov -o short/ > out.txt 2>&1 || code=$?
check "a too-short preroll fails --strict" status_is $code 1
check "  ... reporting both seams" bash -c "grep -c '^seam at frame' out.txt | grep -qx 2"
check "  ... and writing nothing" test ! -e short
rm -rf w4

# A chunk killed half-way: the job fails and loses nothing; --resume renders it alone.
mkdir kept && cp single/frame_0001.png kept/frame_0001.png
"$farm" --chunks 3 --work w5 -- -i clip.mov -y -o kept/ > killed.txt 2>&1 &
planner=$!
victim=""
for _ in $(seq 1 600); do
    if [ "$(ls w5/chunk-001 2>/dev/null | wc -l)" -ge 2 ]; then
        victim="$(squeue -h -r -n quarn-farm-chunks -o '%i' | grep '_1$' || true)"
        [ -n "$victim" ] && break
    fi
    sleep 0.1
done
[ -n "$victim" ] && scancel "$victim"
code=0; wait "$planner" || code=$?
check "a killed chunk fails the job" bash -c "[ -n '$victim' ] && [ $code -eq 1 ]"
check "  ... naming it" contains killed.txt "chunk 2 (frames 15..30) did not finish"
check "  ... and the earlier output is kept" bash -c \
    "[ \$(ls kept | wc -l) -eq 1 ] && cmp -s kept/frame_0001.png single/frame_0001.png"
code=0; "$farm" --chunks 3 --work w5 --resume -- -i clip.mov -y -o kept/ > resumed.txt 2>&1 || code=$?
check "--resume renders only the killed chunk" contains resumed.txt "resuming: 1 of 3 chunks"
check "  ... and the result equals one render" bash -c \
    "[ $code -eq 0 ] && $(declare -f same_frames); same_frames single kept"

# The step each node runs refuses a working folder it cannot see as the planner wrote it.
mkdir w6 && echo other-token > w6/visible
code=0; "$farm" --chunk "$work/w6" 0 the-token 2> err.txt || code=$?
check "a node that does not see the working folder" status_is $code 1
check "  ... says so" contains err.txt "does not see the working folder"

# Slurm down: its controller does not answer.
(cat "$SLURM_CONF"; echo SlurmctldPort=9) > down.conf
code=0; SLURM_CONF="$work/down.conf" timeout 120 "$farm" --chunks 2 --work w7 -- -i clip.mov -o down/ \
    > out.txt 2>&1 || code=$?
check "Slurm down" status_is $code 1
check "  ... says so and writes nothing" bash -c "grep -q 'Slurm did not take' out.txt && [ ! -e down ]"

[ "$failures" -eq 0 ] || { echo "$failures failed"; exit 1; }
echo "all passed"
