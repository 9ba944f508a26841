# Sourced by fuzz.sh and fuzz-values.sh (not run by itself): the clang fuzz build both use, and
# the sanitizer settings of their runs. Needs $root and $build set by the caller.

# fuzz_build TARGET: installs clang, configures the fuzz build in $build and builds TARGET there.
fuzz_build() {
    "$root/scripts/install-deps.sh" clang-14 libclang-rt-14-dev
    # The configure log sits beside the build folder, whose parent a fresh clone does not have yet.
    mkdir -p "$(dirname "$build")"
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
          -DFX_FUZZ=ON -DFX_BUILD_TESTS=OFF > "$build.configure.log" 2>&1 ||
        { cat "$build.configure.log"; exit 1; }
    cmake --build "$build" -j"$(nproc)" --target "$1"
}

# Mesa's JIT frees with a mismatched call; its own allocations are kept for the process's life.
fuzz_sanitizer_env() {
    export ASAN_OPTIONS="alloc_dealloc_mismatch=0:detect_leaks=1:abort_on_error=1:${ASAN_OPTIONS:-}"
    export LSAN_OPTIONS="suppressions=$root/tests/sanitizer/lsan-suppressions.txt:print_suppressions=0"
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
}
