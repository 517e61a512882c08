#!/usr/bin/env bash
# Builds the benchmarks in their own tree (build-bench, the project's optimisation flags) and
# runs the table of every keyword beside R's math library and Boost.Math (keyword_bench; extra
# arguments go to it, e.g. --filter GAMMA). `./bench.sh google ARGS` runs the Google Benchmark
# of a few SQUANTILE keywords instead (e.g. --benchmark_filter=NORMAL).
set -euo pipefail
source "$(dirname "$0")/scripts_common.sh"
xmd_install_missing
dir="$XMD_ROOT/build-bench"
if [ ! -f "$dir/build.ninja" ]; then
    mkdir -p "$dir"
    cmake -S "$XMD_ROOT" -B "$dir" -G Ninja -DXMD_BENCH=ON \
        >"$dir/configure.log" 2>&1 || { cat "$dir/configure.log" >&2; exit 1; }
fi
cmake --build "$dir" --target quantile_bench keyword_bench -j "$(nproc)" >"$dir/build.log" 2>&1 ||
    { tail -n 60 "$dir/build.log" >&2; exit 1; }
if [ "${1:-}" = google ]; then
    shift
    exec "$dir/bin/quantile_bench" "$@"
fi
exec "$dir/bin/keyword_bench" "$@"
