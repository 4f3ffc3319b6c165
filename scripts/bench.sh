#!/usr/bin/env bash
# The benchmark: the three exports in their most expensive shapes, on the
# simulated Windows (Google Benchmark) and on the real DLL under Wine, each
# beside a bare loop of the same platform calls. Not a test: it prints figures.
#   bench.sh [CALLS]    calls per scenario under Wine (default 20)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
KMR_NEED_BENCH=1 bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build/bench" -DCMAKE_BUILD_TYPE=Release -DKMR_BENCH=ON >/dev/null
cmake --build "$root/build/bench" --target bench_sim -j"$(nproc)" >/dev/null
echo "== simulated Windows (export time beside the bare loop of the same platform calls)"
"$root/build/bench/bench_sim" --benchmark_counters_tabular=true
bash "$root/scripts/build.sh" win32 >/dev/null
echo
echo "== real KMRINS32.DLL under Wine"
cd "$root/build/win32"
bash "$root/scripts/with-wine.sh" wine bench_wine.exe "${1:-20}" 2>&1 | tr -d '\r'
