#!/usr/bin/env bash
# The second-driver job: runs the plugin on Mesa's zink, which implements OpenGL on Vulkan (here
# on lavapipe, Mesa's software Vulkan) and compiles GLSL through SPIR-V, a path that shares
# nothing with llvmpipe's GLSL compiler. Under zink it draws the quarn-hostcheck table, compares
# every case's picture with llvmpipe's, runs the GL tests that draw through plugMain, and builds
# every program the plugin can build (checking each with glslang as well). Any GL error, changed
# host state, failed compile or picture difference fails the job; so does a missing zink or
# Vulkan device, with a line that says so, and a renderer string without "zink" (Mesa would
# otherwise fall back to llvmpipe without a word). Installs what it needs on Debian 12.
# Usage: scripts/ci-drivers.sh [build folder, default build]   (builds what it needs there)
# FX_SKIP_DRIVERS=1 skips the job. FX_DRIVERS_MIN_SHARE sets the share of pixels that must lie
# within 3/255 of llvmpipe's in every case (0.995).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
if [ -n "${FX_SKIP_DRIVERS:-}" ]; then
    echo "Drivers job skipped (FX_SKIP_DRIVERS is set)"
    exit 0
fi
start=$(date +%s)
step() { echo "== drivers job, $(($(date +%s) - start)) s: $*"; }

# zink's noise-hash rounding moves scattered single pixels (about 0.02 % of a frame, by up to
# half the range) but nothing else: a real fault, such as a stage that does not run or reads the
# wrong texture, changes whole areas. 99.5 % leaves the scatter 25 times its room and still
# catches a wrong patch of a twentieth of the frame's height.
min_share="${FX_DRIVERS_MIN_SHARE:-0.995}"

step "packages (Mesa's Vulkan drivers, glslang)"
"$root/scripts/install-deps.sh" mesa-vulkan-drivers glslang-tools
if ! ls /usr/share/vulkan/icd.d/lvp_icd.*.json > /dev/null 2>&1; then
    echo "drivers job: FAILED: no lavapipe Vulkan driver (lvp_icd) after installing" \
         "mesa-vulkan-drivers" >&2
    exit 1
fi

step "build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build "$build" -j"$(nproc)" --target quarn-hostcheck fx_gl_tests fx_program_dump \
    fx_render_tests
build="$(cd "$build" && pwd)"

work="$build/drivers"
rm -rf "$work"
mkdir -p "$work/llvmpipe" "$work/zink"
# zink wants a runtime folder of the user's own; the machine's may not exist (containers, CI).
runtime="$(mktemp -d)"
chmod 0700 "$runtime"
trap 'rm -rf "$runtime"' EXIT
# The plugin's clock follows the host time, so both drivers draw the same frames.
export FX_DEMO_CLOCK=1
export LIBGL_ALWAYS_SOFTWARE=1
zink=(env MESA_LOADER_DRIVER_OVERRIDE=zink XDG_RUNTIME_DIR="$runtime" FX_EXPECT_RENDERER=zink)

step "host check table on llvmpipe (reference)"
timeout 600 "$build/quarn-hostcheck" --out "$work/llvmpipe" > "$work/llvmpipe.log" 2>&1 ||
    { cat "$work/llvmpipe.log"; echo "drivers job: FAILED: the reference run on llvmpipe" >&2; exit 1; }

step "host check table on zink"
status=0
timeout 900 "${zink[@]}" "$build/quarn-hostcheck" --out "$work/zink" > "$work/zink.log" 2>&1 ||
    status=$?
renderer="$(grep -m1 '^GL ' "$work/zink.log" || true)"
if [ "$status" -ne 0 ] && ! grep -q ' on zink' <<< "$renderer"; then
    cat "$work/zink.log"
    made="${renderer:+the context made is ${renderer#GL }, not zink}"
    echo "drivers job: FAILED: no GL context on zink over Vulkan (${made:-none could be made});" \
         "is lavapipe installed and a Vulkan device available?" >&2
    exit 1
fi
cat "$work/zink.log"
[ "$status" -eq 0 ] || { echo "drivers job: FAILED: the host check on zink" >&2; exit 1; }

step "zink pictures against llvmpipe's (within 3/255 on at least $min_share of the pixels)"
"$build/quarn-hostcheck" --compare "$work/llvmpipe" "$work/zink" --tolerance 3 \
    --min-share "$min_share" | tee "$work/compare.log"

step "GL tests that draw through plugMain, and every program built, on zink"
tests='^((PluginEntryGLTest|PrintEffectGLTest|HostileValuesGLTest|MainVariantsGLTest'
tests+='|DebrisPipelineGLTest)\.|RenderPixelsGLTest\.StillEqualsWhatTheHeadlessHostDraws$'
tests+='|HostClockedGLTest$|StrictGlsl$)'
(cd "$build" && "${zink[@]}" timeout 1500 ctest -R "$tests" -j"$(nproc)" --output-on-failure \
    --timeout 900) | tee "$work/ctest.log"

# The figures: cases compared, the smallest share within 3/255 and the largest difference.
summary="$(awk '$NF == "ok" { n++; share = $(NF - 3); if (min == "" || share < min) min = share;
    split($(NF - 1), d, "/"); if (d[1] + 0 > max) max = d[1] + 0 }
    END { printf "%d cases, at least %s %% of pixels within 3/255, largest difference %d/255",
          n, min, max }' "$work/compare.log")"
programs=$(ls "$build/tests/glsl/programs/"*.frag 2> /dev/null | wc -l)
step "passed on ${renderer#GL }: $summary; $programs programs built and checked"
