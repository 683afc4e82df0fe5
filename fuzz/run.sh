#!/bin/sh
# Configures a clang build with libFuzzer and AddressSanitizer, builds the fuzz targets and
# runs each of them for SECONDS (default 60). Usage: fuzz/run.sh [SECONDS]
# The build goes into $FUZZ_BUILD_DIR (default: build-fuzz at the repository root); each
# target keeps its corpus and any crash files in <build dir>/corpus/<target>.
set -eu
seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
jobs=${FUZZ_BUILD_JOBS:-2}
targets="fuzz_line_reader fuzz_output_filter fuzz_address_rule"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DFLASHER_FUZZ=ON -DFLASHER_SANITIZE=address -DFLASHER_BUILD_TESTS=OFF -DFLASHER_WERROR=ON
# shellcheck disable=SC2086
ninja -C "$build" -j "$jobs" $targets

# Seeds: the recorded transcripts (behind a zero byte: no split point, UTF-8 text form).
seeds="$build/seeds"
mkdir -p "$seeds"
for transcript in "$root"/tests/data/*.txt; do
    { printf '\000'; cat "$transcript"; } >"$seeds/$(basename "$transcript")"
done

status=0
for target in $targets; do
    corpus="$build/corpus/$target"
    mkdir -p "$corpus"
    echo "== $target: $seconds s"
    (cd "$corpus" && "$build/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 \
        -timeout=10 -rss_limit_mb=4096 "$corpus" "$seeds") || status=1
done
exit $status
