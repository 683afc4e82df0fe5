#!/bin/sh
# Builds the program and the benchmarks in release mode and prints the benchmark table.
#
#   bench/run.sh [RUNS] [FLOOD_SECONDS]
#
# RUNS: start-up runs and transcript runs of each kind (default 10). FLOOD_SECONDS: how long
# the stand-in prints kept lines at full speed (default 20; FLOOD_SECONDS=2 for a quick run).
#
# The build goes to build-bench/ under the source tree. Start-up is measured on the offscreen
# platform and, when Xvfb is installed, under Xvfb as well. It prints figures only.
set -eu

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir="$source_dir/build-bench"
runs=${1:-10}
flood_seconds=${2:-${FLOOD_SECONDS:-20}}

generator=
if command -v ninja >/dev/null 2>&1; then
    generator="-G Ninja"
fi
if [ -f "$build_dir/CMakeCache.txt" ]; then
    generator= # the generator of an existing build directory stays
fi
# shellcheck disable=SC2086
cmake -S "$source_dir" -B "$build_dir" $generator -DCMAKE_BUILD_TYPE=Release \
    -DFLASHER_BUILD_TESTS=ON -DFLASHER_BUILD_BENCH=ON >/dev/null
cmake --build "$build_dir" --parallel 2 --target firmware-flasher fake_esptool \
    bench_startup bench_startup_ours bench_bare_window bench_log_path

rows=$(mktemp)
trap 'rm -f "$rows"' EXIT
export LANG=C.UTF-8 LC_ALL=C.UTF-8

echo "start-up, offscreen ..." >&2
QT_QPA_PLATFORM=offscreen "$build_dir/bench/bench_startup" offscreen "$runs" >>"$rows"

if command -v Xvfb >/dev/null 2>&1; then
    echo "start-up, Xvfb ..." >&2
    display_file="$rows.display"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
    xvfb_pid=$!
    trap 'kill "$xvfb_pid" 2>/dev/null || true; rm -f "$rows" "$display_file"' EXIT
    tries=0
    while [ ! -s "$display_file" ] && [ "$tries" -lt 100 ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
    display=$(cat "$display_file")
    DISPLAY=":$display" QT_QPA_PLATFORM=xcb "$build_dir/bench/bench_startup" Xvfb "$runs" >>"$rows"
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
else
    echo "start-up, Xvfb: skipped (Xvfb is not installed)" >&2
fi

echo "log path, offscreen ..." >&2
QT_QPA_PLATFORM=offscreen "$build_dir/bench/bench_log_path" 100000 "$runs" >>"$rows"

echo "log path, ${flood_seconds} s of kept lines at full speed ..." >&2
QT_QPA_PLATFORM=offscreen "$build_dir/bench/bench_log_path" --flood "$flood_seconds" >>"$rows"

echo "log path, 6 s of output without a line end ..." >&2
QT_QPA_PLATFORM=offscreen "$build_dir/bench/bench_log_path" --no-line-end 6 >>"$rows"

kinds="digits tabs thai devanagari arabic mixed"
echo "log path, a 1 MB line ..." >&2
QT_QPA_PLATFORM=offscreen "$build_dir/bench/bench_log_path" --line 1000000 >>"$rows" || true
for kind in $kinds; do
    echo "log path, a 10 MB line of $kind ..." >&2
    QT_QPA_PLATFORM=offscreen "$build_dir/bench/bench_log_path" --line 10000000 "$kind" \
        >>"$rows" || true
done
echo "log path, a 60 MB line ..." >&2
QT_QPA_PLATFORM=offscreen "$build_dir/bench/bench_log_path" --line 60000000 >>"$rows" || true

echo "log path, a 1 MB line pasted ..." >&2
QT_QPA_PLATFORM=offscreen "$build_dir/bench/bench_log_path" --paste 1000000 >>"$rows" || true

for length in 100 5000 9990; do
    for kind in $kinds; do
        echo "log path, 2 s of $length-character lines of $kind ..." >&2
        QT_QPA_PLATFORM=offscreen "$build_dir/bench/bench_log_path" --line-flood "$length" \
            "$kind" 2000 >>"$rows" || true
    done
done

echo
{
    printf 'figure\tours\treference\tcomparison\tgoal\n'
    sed -n 's/^row\t//p' "$rows"
} | awk -F '\t' '
    { for (i = 1; i <= NF; ++i) { cell[NR, i] = $i; if (length($i) > width[i]) width[i] = length($i) } }
    NF > columns { columns = NF }
    END {
        for (r = 1; r <= NR; ++r) {
            line = ""
            for (i = 1; i <= columns; ++i)
                line = line sprintf("%-" (width[i] + 2) "s", cell[r, i])
            sub(/ +$/, "", line)
            print line
            if (r == 1) { gsub(/./, "-", line); print line }
        }
    }'
