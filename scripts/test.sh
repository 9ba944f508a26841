#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors, and runs every test with CTest.
# The GL tests run headless: EGL surfaceless on Mesa llvmpipe, no window or X server needed.
# Then the longer jobs: a second GL driver (zink), Windows under Wine, and the reliability checks.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${FX_BUILD_DIR:-$root/build}"

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFX_WERROR=ON
cmake --build "$build" -j"$(nproc)"
cd "$build"
ctest --output-on-failure -j"$(nproc)"
"$root/scripts/ci-drivers.sh" "$build"
"$root/scripts/ci-windows.sh" "$build"
[ "${FX_RELIABILITY:-1}" = 0 ] || "$root/scripts/ci-reliability.sh" "$build"
