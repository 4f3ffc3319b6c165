#!/usr/bin/env bash
# The main job: builds KMRINS32.DLL and runs a full installation with it under a
# fresh Wine prefix, through the reference host and the stand-in installation
# library (examples/full_install.txt), then runs it again as an upgrade.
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
    echo "################ Second run of the same script: an upgrade ################"
    wine refhost.exe full_install.txt
' 2>&1 | tr -d '\r'
