#!/usr/bin/env bash
# The main job: builds KMRINS32.DLL and registers a sample database alias with it
# under Wine, through the reference host and the stand-in installation library.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" win32
echo "built $root/build/win32/KMRINS32.DLL"
cd "$root/build/win32"
bash "$root/scripts/with-wine.sh" bash -c '
    set -e
    export KMRSTUB_LOG="$(winepath -w "$PWD")\\demo-calls.log"
    rm -f demo-calls.log
    lib="$(winepath -w "$PWD/kmrstub.dll")"
    echo "== f3: add the plain alias SALES"
    wine refhost.exe --set KMRSAVE= --call f3 "0|$lib|C:\\KMR\\TELUX32.CFG|SALES|C:\\DATA\\SALES||demo|STANDARD|"
    echo "== f3: the same alias again: it exists, so its path is updated"
    wine refhost.exe --set KMRSAVE= --call f3 "0|$lib|C:\\KMR\\TELUX32.CFG|SALES|D:\\DATA\\SALES|KMRSAVE|demo|STANDARD|"
    echo "== calls the installation library received"
    cat demo-calls.log
' 2>&1 | tr -d '\r'
