#!/usr/bin/env bash
# The benchmark: the three exports in their most expensive shapes, on the
# simulated Windows (Google Benchmark) and on the real DLL under Wine, each
# beside a bare loop of the same platform calls. Not a test: it prints figures.
#   bench.sh [CALLS]    calls per scenario under Wine (default 20)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KMR_BUILD_ROOT:-$root/build}  # where the build trees go
KMR_NEED_BENCH=1 bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$build/bench" -DCMAKE_BUILD_TYPE=Release -DKMR_BENCH=ON >/dev/null
cmake --build "$build/bench" --target bench_sim -j"$(nproc)" >/dev/null
echo "== simulated Windows: microseconds per call"
# Each export is followed by its bare loop; the ratio is export time / bare time.
"$build/bench/bench_sim" --benchmark_format=csv 2>/dev/null | awk -F, '
    NR == 1 { for (i = 1; i <= NF; i++) { gsub(/"/, "", $i); col[$i] = i }
              printf "%-38s %11s %11s %6s %6s %6s %6s %6s %6s\n", "scenario", "export us", "bare us", "ratio",
                     "opens", "reads", "writes", "probes", "other"; next }
    { gsub(/"/, "") }
    $1 !~ /_bare_/ { name = $1; t = $col["real_time"]; o = $col["reg_opens"]; r = $col["reg_reads"];
                     w = $col["reg_writes"]; p = $col["probes"]; x = $col["other_ops"]; next }
    { printf "%-38s %11.1f %11.1f %6.2f %6d %6d %6d %6d %6d\n", name, t, $col["real_time"], t / $col["real_time"],
             o, r, w, p, x }'

bash "$root/scripts/build.sh" win32 >/dev/null
echo
echo "== real KMRINS32.DLL under Wine"
cd "$build/win32"
bash "$root/scripts/with-wine.sh" wine bench_wine.exe "${1:-20}" 2>&1 | tr -d '\r'
