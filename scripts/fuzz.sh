#!/usr/bin/env bash
# Builds the plugMain fuzz target (clang, libFuzzer, address and undefined-behaviour sanitizers)
# and runs it for SECONDS on a copy of the committed seed corpus. Prints the executions; exits
# non-zero on any finding, whose reproducer is left in the build folder's findings/.
# Usage: scripts/fuzz.sh SECONDS
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:?usage: scripts/fuzz.sh SECONDS}"
build="${FX_FUZZ_BUILD_DIR:-$root/build/fuzz}"

# shellcheck source=fuzz-build.sh
. "$root/scripts/fuzz-build.sh"
fuzz_build fx_plugmain_fuzzer

corpus="$build/corpus"
findings="$build/findings"
mkdir -p "$corpus" "$findings"
cp -n "$root"/tests/fuzz/corpus/* "$corpus"/ 2>/dev/null || true

fuzz_sanitizer_env
export LIBGL_ALWAYS_SOFTWARE=1

log="$build/fuzz.log"
status=0
"$build/tests/fuzz/fx_plugmain_fuzzer" -max_total_time="$seconds" -max_len=1024 -timeout=60 \
    -rss_limit_mb=4096 -report_slow_units=100000 -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" \
    > "$log" 2>&1 || status=$?
runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)"
elapsed="$(grep -o 'Done [0-9]* runs in [0-9]* second' "$log" | grep -o 'in [0-9]*' | grep -o '[0-9]*' || true)"
calls="$(grep -o 'plugMain calls: [0-9]*' "$log" | grep -o '[0-9]*$' || true)"
elapsed="${elapsed:-$seconds}"
echo "fuzz: ${runs:-?} executions, ${calls:-?} plugMain calls in $elapsed s" \
     "($(awk -v c="${calls:-0}" -v s="$elapsed" 'BEGIN { printf "%.1f", (s > 0) ? c / s : 0 }') calls/s," \
     "corpus $(ls "$corpus" | wc -l) inputs)"
if [ "$status" -ne 0 ]; then
    tail -n 60 "$log"
    echo "fuzz: finding; reproducers in $findings" >&2
    exit 1
fi
