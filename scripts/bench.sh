#!/usr/bin/env bash
# The benchmark: the three exports in their most expensive shapes, on the
# simulated Windows (Google Benchmark) and on the real DLL under Wine, each
# beside a bare loop of the same platform calls; then a warm silent install of
# the example Windows Installer package under Wine and the share of it that
# KMRMSI.DLL's actions take. Not a test: it prints figures.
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

# A warm silent install: the prefix booted and the package installed and removed
# once before; each timed run installs (msiexec /i ... /qn, from cmd's start to
# its exit) and is then uninstalled, untimed. The actions' share is the sum of
# the times that KMRMSI.DLL logs for each of its actions ("KmrInstall took ...").
echo
echo "== the example Windows Installer package under Wine (engine_setup_1.msi)"
bash "$root/scripts/with-wine.sh" bash -c '
    runs=${1:-20}
    msi() { wine cmd /c "start /wait msiexec $* /qn & echo %errorlevel%" 2>/dev/null | tr -d "\r" | tail -1; }
    msi /i engine_setup_1.msi >/dev/null && msi /x engine_setup_1.msi >/dev/null
    for i in $(seq "$runs"); do
        start=$(date +%s%N)
        code=$(msi /i engine_setup_1.msi /l*v C:\\bench.log)
        end=$(date +%s%N)
        [ "$code" = 0 ] || { echo "install failed: exit code $code" >&2; exit 1; }
        actions=$(tr -d "\r" <"$WINEPREFIX/drive_c/bench.log" |
            sed -nE "s/^KMRMSI: Kmr[A-Za-z]+ took ([0-9.]+) ms$/\1/p" | awk "{ s += \$1 } END { print s + 0 }")
        echo "$(( (end - start) / 1000 )) $actions"
        msi /x engine_setup_1.msi >/dev/null
    done | sort -n | awk "
        { install[NR] = \$1 / 1000; total += \$1 / 1000; share += \$2 }
        END { printf \"%-38s %11s %11s %6s\\n\", \"scenario\", \"install ms\", \"actions ms\", \"share\"
              printf \"%-38s %11.1f %11.1f %5.1f%%\\n\", \"warm install (median; actions: mean)\",
                     install[int((NR + 1) / 2)], share / NR, 100 * share / total }"
' bench "${1:-20}" 2>&1 | tr -d '\r'
