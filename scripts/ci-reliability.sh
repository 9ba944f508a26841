#!/usr/bin/env bash
# Reliability checks run by CI after the ordinary suite: the whole test suite under the address
# and undefined-behaviour sanitizers with the leak checker on, the plugMain fuzz target for a few
# minutes, and a short soak of the plugin. Prints the time of each step.
# Usage: scripts/ci-reliability.sh [BUILD_DIR]   (the ordinary build, which holds quarn-soak; built
#        there when missing)
# FX_FUZZ_SECONDS (180) and FX_SOAK_FRAMES (600) set the length of the fuzzing and the soak.
# FX_VALUE_FUZZ_SECONDS (60) that of fuzzing the renderer's presets and --set values.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
sanitize="${FX_SANITIZE_BUILD_DIR:-$root/build/sanitize}"
jobs="$(nproc)"
times=()

"$root/scripts/install-deps.sh"

step() {
    local name="$1"
    shift
    local start=$SECONDS
    echo "== $name"
    "$@"
    times+=("$(printf '%-32s %4d s' "$name" $((SECONDS - start)))")
}

sanitizer_suite() {
    cmake -S "$root" -B "$sanitize" -DCMAKE_BUILD_TYPE=Debug -DFX_SANITIZE=ON > /dev/null
    cmake --build "$sanitize" -j"$jobs" > "$sanitize.build.log" 2>&1 ||
        { tail -n 40 "$sanitize.build.log"; return 1; }
    # The two checks that run a compiler or a formatter on the sources are not ours to sanitize;
    # the farm's end-to-end test kills a chunk mid-way by timing, which the sanitizer's pace
    # breaks (it runs in the plain suite).
    # Leaks are checked; only Mesa's and LLVM's own allocations are suppressed. Mesa's JIT frees
    # with a mismatched call, which is not ours either. Mesa's driver and its EGL and GLX vendor
    # libraries are unloaded before the leak check, and a leak from an unloaded library cannot
    # be named: preloading them (after the sanitizer runtime, which must come first) keeps them.
    local preload
    preload="$(gcc -print-file-name=libasan.so) $(ls /usr/lib/*/dri/swrast_dri.so \
        /usr/lib/*/libEGL_mesa.so.0 /usr/lib/*/libGLX_mesa.so.0 2> /dev/null | tr '\n' ' ')"
    (cd "$sanitize" &&
        LD_PRELOAD="$preload" \
        ASAN_OPTIONS="detect_leaks=1:alloc_dealloc_mismatch=0:abort_on_error=1" \
        LSAN_OPTIONS="suppressions=$root/tests/sanitizer/lsan-suppressions.txt:print_suppressions=0" \
        UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
        ctest --output-on-failure -j"$jobs" -E '^(SourceFormat|MacPlatformSyntax|FarmOnSlurm)$')
}

short_soak() {
    # Run by itself (in a fresh clone, say), the job builds the soak it needs.
    if [ ! -x "$build/quarn-soak" ]; then
        cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
        cmake --build "$build" -j"$jobs" --target quarn-soak
    fi
    "$build/quarn-soak" --frames "${FX_SOAK_FRAMES:-600}" --churn-every 100 --restart-every 300 -q
}

step "sanitizer suite" sanitizer_suite
step "fuzzing plugMain" "$root/scripts/fuzz.sh" "${FX_FUZZ_SECONDS:-180}"
step "fuzzing the value grammar" "$root/scripts/fuzz-values.sh" "${FX_VALUE_FUZZ_SECONDS:-60}"
step "short soak" short_soak
echo "== reliability step times"
printf '%s\n' "${times[@]}"
