# What the package scenarios share, sourced by each tests/msi/test_*.sh after
# `build=$1`: the scenario runs again in a fresh private prefix of the test
# run's kind (WINEARCH), the engine's folders as this prefix's kind names
# them, checks that count and show the last log's errors, and msiexec run
# silently with a verbose log.
root=$(cd "$(dirname "$0")/../.." && pwd)
if [ -z "${KMR_MSI_PREFIX:-}" ]; then
    KMR_MSI_PREFIX=1 KMR_WINEARCH=${WINEARCH:-win32} exec bash "$root/scripts/with-wine.sh" bash "$0" "$@"
fi
cd "$build" || exit 1
drive=$WINEPREFIX/drive_c
if [ "$WINEARCH" = win64 ]; then
    client=$KMR_WINE64 program_files="Program Files (x86)"  # the package is 32-bit: WoW64
else
    client=wine program_files="Program Files"
fi
engine="$drive/$program_files/Velmora/Common Files/KMR"
engine_win="C:\\$program_files\\Velmora\\Common Files\\KMR"
target_win="$engine_win\\TELUX32.CFG"
new_win="$engine_win\\SETUP\\TELUX32.CFG"
mkdir -p "$drive/logs"
export KMRSTUB_LOG='C:\stub.log'

passed=0 failed=0 log=""
check() {
    if eval "$2"; then passed=$((passed + 1)); return 0; fi
    echo "FAILED: $1"
    failed=$((failed + 1))
    # What the last run's log says went wrong, so that a failure can be read from CI's output.
    grep -aE "KMRMSI: |Return value 3|returned [1-9]|Product: .* -- |MainEngineThread is returning" <<<"$log" | tail -12 |
        sed 's/^/    log: /'
    return 1
}

# msiexec with its arguments from the folder FOLDER (empty: the build folder),
# silent, verbose log: sets $code (the real exit code, through cmd) and $log
# (the log as text, from $log_code_page when set); the stand-in's call log
# starts empty. A command in $msi_before (ending with "&") runs first in the same cmd.
run=0
msi_from() {  # FOLDER MSIEXEC-ARGUMENTS...
    local folder=$1
    shift
    run=$((run + 1))
    rm -f "$drive/stub.log"
    code=$("$client" cmd /c "${folder:+cd /d $folder & }${msi_before:-} start /wait msiexec $* /qn /l*v C:\\logs\\$run.txt & echo %errorlevel%" \
        2>/dev/null | tr -d '\r' | tail -1)
    if [ -n "${log_code_page:-}" ]; then
        log=$(iconv -f "$log_code_page" -t UTF-8 <"$drive/logs/$run.txt" 2>/dev/null | tr -d '\r')
    else
        log=$(tr -d '\r' <"$drive/logs/$run.txt" 2>/dev/null)
    fi
    echo "run $run: msiexec $*${folder:+ (from $folder)} -> $code"
}
msi() { msi_from "" "$@"; }
logged() { grep -qF -- "$1" <<<"$log"; }
calls() { tr -d '\r' 2>/dev/null <"$drive/stub.log"; }
# What an install may change: HKLM\Software\Velmora (32-bit view, exported whole)
# and the configuration files under the engine directory (the merged file, a side
# copy, the stand-in's alias store), with their bytes' digests. The package's own
# files are left out: Wine's RemoveExistingProducts removes the old version
# outside the install's transaction, so a failed upgrade does not bring them back.
snapshot() {
    echo "== HKLM\\Software\\Velmora"
    if wine reg export 'HKLM\Software\Velmora' 'C:\snapshot.reg' /y >/dev/null 2>&1; then
        iconv -f utf-16 -t utf-8 "$drive/snapshot.reg" | tr -d '\r'
    else
        echo "(no key)"
    fi
    echo "== files"
    (cd "$engine" 2>/dev/null && find . -type f ! -name KMRINST.DLL ! -name "*.RXL" ! -path "./SETUP/*" |
        LC_ALL=C sort | xargs -r -d '\n' sha256sum)
}
