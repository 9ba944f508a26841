#!/usr/bin/env bash
# The Windows job: cross-builds the DLL, its CPU tests and the Windows host check, runs them under
# Wine (the host check in a WGL 4.1 core context on a virtual X server, Mesa llvmpipe), and
# compares its pictures with those the Linux build draws for the same input and clock: at least
# 99 % of the pixels of every case within 3/255; then runs the host check's battery on the DLL,
# which must pass every check. Installs what it needs on Debian 12.
# Usage: scripts/ci-windows.sh [Linux build folder, default build]   (builds its host check if
#        that folder lacks one)
# FX_SKIP_WINDOWS=1 skips the job.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
linux_build="${1:-$root/build}"
win_build="${FX_WINDOWS_BUILD_DIR:-$root/build-windows}"
if [ -n "${FX_SKIP_WINDOWS:-}" ]; then
    echo "Windows job skipped (FX_SKIP_WINDOWS is set)"
    exit 0
fi
# Run by itself (in a fresh clone, say), the job builds the Linux host check it compares with.
if [ ! -x "$linux_build/quarn-hostcheck" ]; then
    "$root/scripts/install-deps.sh"
    cmake -S "$root" -B "$linux_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
    cmake --build "$linux_build" -j"$(nproc)" --target quarn-hostcheck
fi
linux_build="$(cd "$linux_build" && pwd)"
start=$(date +%s)
step() { echo "== Windows job, $(($(date +%s) - start)) s: $*"; }

step "cross-build"
FX_WINDOWS_BUILD_DIR="$win_build" "$root/scripts/build-windows.sh" --with-tests

# A prefix of our own, set up once and quietly; no Mono or Gecko is needed or offered.
export WINEPREFIX="$win_build/wine-prefix" WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# The plugin's clock follows the host time, so both builds draw the same frames.
export FX_DEMO_CLOCK=1
stop_wine() { timeout 30 wineserver -k >/dev/null 2>&1 || true; }
trap stop_wine EXIT
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    step "first start of Wine"
    timeout 300 wineboot --init >/dev/null 2>&1
    timeout 120 wineserver -w
fi

step "export check and CPU tests under Wine"
(cd "$win_build" && timeout 600 ctest --output-on-failure --timeout 300)

pictures="$win_build/hostcheck"
rm -rf "$pictures"
mkdir -p "$pictures/linux" "$pictures/windows"
step "reference pictures from the Linux build"
timeout 600 "$linux_build/quarn-hostcheck" --out "$pictures/linux"

step "the DLL in a WGL context under Wine"
# Wine's own processes close their X connections before the virtual server goes away.
run_wine() {
    timeout 900 xvfb-run -a -s "-screen 0 640x480x24" \
        sh -c 'wine "$@"; status=$?; wineserver -w; exit $status' wine "$@"
    stop_wine
}
windows_pictures="$(winepath -w "$pictures/windows")"
# A server started without a display keeps its desktop, with no display, for a few seconds after
# its last client: the runs on the virtual display must each start a server of their own.
stop_wine
run_wine "$win_build/quarn-hostcheck.exe" --without-context
run_wine "$win_build/quarn-hostcheck.exe" --out "$windows_pictures"
step "the host-behaviour battery on the DLL in a WGL context under Wine"
run_wine "$win_build/quarn-hostcheck.exe" --context wgl --time-limit 300

step "Windows pictures against Linux ones"
"$linux_build/quarn-hostcheck" --compare "$pictures/linux" "$pictures/windows"
step "passed"
