#!/usr/bin/env bash
# The main job: builds KMRINS32.DLL and runs a full installation with it under a
# fresh Wine prefix, through the reference host and the stand-in installation
# library (examples/full_install.txt), then runs it again as an upgrade, showing
# what each call decided and why (its decision log); then
# does the same with the example NSIS setup program (examples/nsis); last, the
# example Windows Installer package (examples/msi): an install, then a failing
# one that rolls back, with the registry shown before and after.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KMR_BUILD_ROOT:-$root/build}  # where the build trees go
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" win32 >/dev/null
echo "built $build/win32/KMRINS32.DLL"
cd "$build/win32"
cp "$root/examples/full_install.txt" .
# Both runs share one Wine prefix: the second is an upgrade of the first.
bash "$root/scripts/with-wine.sh" bash -c '
    echo
    echo "################ First installation, on a clean machine ################"
    wine refhost.exe full_install.txt || exit 1
    echo
    echo "################ Second run of the same script: an upgrade, with each call'"'"'s decision log ################"
    wine refhost.exe --decisions full_install.txt
' 2>&1 | tr -d '\r'

# The same installation from an NSIS setup program (examples/nsis/engine_setup.nsi,
# built by makensis with include/kmrins32.nsh), silent, in a fresh prefix.
echo
echo "built $build/win32/engine_setup_u.exe from examples/nsis/engine_setup.nsi (makensis, Unicode)"
bash "$root/scripts/with-wine.sh" bash -c '
    drive="$WINEPREFIX/drive_c"
    engine="$drive/Program Files/Velmora/Common Files/KMR"
    export KMRSTUB_LOG="C:\\kmrstub.log"
    seen=0  # lines of the setup log that an earlier run wrote
    story() {
        echo "-- exit code $1; what this run wrote to the setup log, $engine/engine_setup.log:" | sed "s|$drive|C:|"
        tail -n +$((seen + 1)) "$engine/engine_setup.log" | sed "s/^/   /"
        seen=$(wc -l <"$engine/engine_setup.log")
        echo "-- what it left in the registry:"
        wine reg query "HKLM\\Software\\Velmora" /s | grep -v "^\s*$" | sed "s/^/   /"
        echo "-- the engine directory: $(cd "$engine" && ls | tr "\n" " ")"
        echo "-- the calls that the installation library (the stand-in) received:"
        sed -E "s/\|/(/; s/\|/, /g; /\(/ s/$/)/; /\(/! s/$/()/; s/^/   /" "$drive/kmrstub.log"
        rm -f "$drive/kmrstub.log"
    }
    echo
    echo "################ NSIS: engine_setup.exe /S on a clean machine ################"
    wine engine_setup_u.exe /S; story $?
    echo
    echo "################ NSIS: engine_setup.exe /S again, an upgrade ################"
    wine engine_setup_u.exe /S; story $?
' 2>&1 | tr -d '\r'

# The example Windows Installer package (examples/msi/engine_setup.wxs, built by
# wixl with include/kmrins32.wxi), silent, in a fresh prefix: an install, then
# version 2 over it with a merge that fails, which rolls back.
echo
echo "built $build/win32/engine_setup_1.msi and engine_setup_2.msi from examples/msi/engine_setup.wxs (wixl)"
bash "$root/scripts/with-wine.sh" bash -c '
    drive="$WINEPREFIX/drive_c"
    export KMRSTUB_LOG="C:\\kmrstub.log"
    registry() { wine reg query "HKLM\\Software\\Velmora" /s | grep -v "^\s*$" | sed "s/^/   /"; }
    msi() {  # LOG-NAME ARGUMENTS...: the real exit code, through cmd
        local name=$1; shift
        wine cmd /c "start /wait msiexec $* /qn /l*v C:\\$name.log & echo %errorlevel%" | tail -1
    }
    # The adapter'"'"'s lines, the library'"'"'s, and the error that the person installing sees.
    from_log() { grep -aE "^(KMRMSI|KMRINS32|Could not|The setup |This setup |A folder )" "$drive/$1.log" | sed "s/^/   /"; }
    echo
    echo "################ MSI: msiexec /i engine_setup_1.msi /qn on a clean machine ################"
    echo "-- exit code $(msi install /i engine_setup_1.msi); what KMRMSI.DLL wrote into the msiexec /l*v log:"
    from_log install
    echo "-- what it left in the registry, the state before the next install:"
    registry
    wine reg export "HKLM\\Software\\Velmora" "C:\\before.reg" /y >/dev/null
    echo
    echo "################ MSI: msiexec /i engine_setup_2.msi /qn, an upgrade whose merge fails ################"
    echo "   (the stand-in is told to fail MergeCfg: the property KMR_STANDIN_ANSWERS=MergeCfg=3)"
    echo "-- exit code $(msi failed /i engine_setup_2.msi KMR_STANDIN_ANSWERS=MergeCfg=3); from the log:"
    from_log failed
    echo "-- the registry after the rollback:"
    registry
    wine reg export "HKLM\\Software\\Velmora" "C:\\after.reg" /y >/dev/null
    if cmp -s "$drive/before.reg" "$drive/after.reg"; then
        echo "-- HKLM\\Software\\Velmora is byte-identical to before the failed install (reg export, compared)"
    else
        echo "-- HKLM\\Software\\Velmora DIFFERS from before the failed install"
        exit 1
    fi
' 2>&1 | tr -d '\r'
