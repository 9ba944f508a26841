#!/usr/bin/env bash
# Cross-builds the plugin for 64-bit Windows on Debian 12: installs what is missing, builds GLEW
# statically from Debian's source package, and leaves one self-contained, stripped DLL at
# build-windows/QuarnCorvane.dll that needs no runtime beside it.
# Usage: scripts/build-windows.sh [--with-tests]   (run from anywhere; builds in <repo>/build-windows)
#   --with-tests  also builds the CPU tests, the Windows test host and the export check, and
#                 installs Wine to run them (scripts/ci-windows.sh uses this).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${FX_WINDOWS_BUILD_DIR:-$root/build-windows}"
tests=OFF
install_args=()
emulator=()
if [ "${1:-}" = "--with-tests" ]; then
    tests=ON
    install_args=(--wine)
fi

"$root/scripts/install-windows-deps.sh" "${install_args[@]}" "$build/glew-src"
# CTest runs the cross-built tests through Wine.
if [ "$tests" = ON ]; then emulator=(-DCMAKE_CROSSCOMPILING_EMULATOR="$(command -v wine)"); fi

# Static GLEW: GLEW_STATIC keeps the symbols free of __declspec(dllimport), GLEW_NO_GLU drops
# the GLU header it does not need.
cc=x86_64-w64-mingw32-gcc-posix
glew="$build/glew"
if [ ! -f "$glew/lib/libglew32s.a" ] || [ "$build/glew-src/src/glew.c" -nt "$glew/lib/libglew32s.a" ]; then
    mkdir -p "$glew/lib" "$glew/include"
    "$cc" -O2 -DGLEW_STATIC -DGLEW_NO_GLU -I"$build/glew-src/include" \
        -c "$build/glew-src/src/glew.c" -o "$glew/glew.o"
    rm -f "$glew/lib/libglew32s.a"
    x86_64-w64-mingw32-ar rcs "$glew/lib/libglew32s.a" "$glew/glew.o"
    rm -rf "$glew/include/GL"
    cp -r "$build/glew-src/include/GL" "$glew/include/"
fi

cmake -S "$root" -B "$build" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DFX_WERROR=ON \
    -DFX_BUILD_TESTS="$tests" -DFX_BUILD_TOOLS="$tests" \
    -DGLEW_USE_STATIC_LIBS=ON -DGLEW_INCLUDE_DIR="$glew/include" \
    -DGLEW_STATIC_LIBRARY_RELEASE="$glew/lib/libglew32s.a" "${emulator[@]}"
cmake --build "$build" -j"$(nproc)"
echo "Built $build/QuarnCorvane.dll ($(stat -c %s "$build/QuarnCorvane.dll") bytes)"
