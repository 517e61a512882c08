#!/usr/bin/env bash
# Builds the benchmark in its own tree (build-bench, the project's optimisation flags) and runs
# it: one SQUANTILE call through icdfplug's entry point beside R's math library and Boost.Math.
# Extra arguments go to the benchmark (e.g. --benchmark_filter=NORMAL).
set -euo pipefail
source "$(dirname "$0")/scripts_common.sh"
xmd_install_missing
dir="$XMD_ROOT/build-bench"
if [ ! -f "$dir/build.ninja" ]; then
    mkdir -p "$dir"
    cmake -S "$XMD_ROOT" -B "$dir" -G Ninja -DXMD_BENCH=ON \
        >"$dir/configure.log" 2>&1 || { cat "$dir/configure.log" >&2; exit 1; }
fi
cmake --build "$dir" --target quantile_bench -j "$(nproc)" >"$dir/build.log" 2>&1 ||
    { tail -n 60 "$dir/build.log" >&2; exit 1; }
exec "$dir/bin/quantile_bench" "$@"
