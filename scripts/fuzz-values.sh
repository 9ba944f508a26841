#!/usr/bin/env bash
# Builds the value-grammar fuzz target (presets and --set values read against the built plugin's
# parameters; clang, libFuzzer, address and undefined-behaviour sanitizers) in the fuzz build
# that scripts/fuzz.sh uses, and runs it for SECONDS on a copy of its seed corpus. Exits non-zero
# on any finding, whose reproducer is left in the build folder's value-findings/.
# Usage: scripts/fuzz-values.sh SECONDS
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:?usage: scripts/fuzz-values.sh SECONDS}"
build="${FX_FUZZ_BUILD_DIR:-$root/build/fuzz}"

# shellcheck source=fuzz-build.sh
. "$root/scripts/fuzz-build.sh"
fuzz_build fx_value_grammar_fuzzer

corpus="$build/value-corpus"
findings="$build/value-findings"
mkdir -p "$corpus" "$findings"
cp -n "$root"/tests/fuzz/value-corpus/* "$corpus"/ 2>/dev/null || true

fuzz_sanitizer_env

log="$build/fuzz-values.log"
status=0
# A hang is a finding too: no input of a few kilobytes takes a second to read.
"$build/tests/fuzz/fx_value_grammar_fuzzer" -max_total_time="$seconds" -max_len=4096 -timeout=5 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" \
    > "$log" 2>&1 || status=$?
runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)"
echo "value grammar fuzz: ${runs:-?} inputs in $seconds s (corpus $(ls "$corpus" | wc -l) inputs)"
if [ "$status" -ne 0 ]; then
    tail -n 60 "$log"
    echo "value grammar fuzz: finding; reproducers in $findings" >&2
    exit 1
fi
