#!/usr/bin/env bash
# A repair of the example engine package, run by Wine's msiexec in a fresh
# prefix of the test run's kind (WINEARCH): what the install chose on its
# command line (the SAMPLES alias's folder SAMPLESDIR, the pass-through text
# KMR_RESOURCE) is what the repair installs again, unless the repair's command
# line names a new value, which is then installed and kept for the next repair;
# an upgrade keeps the choices too; an uninstall forgets them. Wine's /fa is
# tried as well: whatever it answers, the alias keeps its folder. In a win64
# prefix also the 64-bit (x64) package.
#   test_repair.sh BUILD_DIR
set -u
build=$1
. "$(dirname "$0")/msi_test.sh"
product_code=$(msiinfo export engine_setup_1.msi Property | tr -d '\r' | awk -F'\t' '$1 == "ProductCode" {print $2}')
repair() { msi /i engine_setup_1.msi REINSTALL=ALL REINSTALLMODE=amus "$@"; }
resource() {
    wine reg query 'HKLM\Software\Velmora\Database Engine' /v RESOURCE 2>/dev/null | tr -d '\r' |
        sed -nE 's/^ +RESOURCE +REG_SZ +//p'
}
# What the stand-in's alias store holds for SAMPLES: its path as last added or updated.
samples_path() {
    local store="$engine/TELUX32.CFG.aliases"
    local updated
    updated=$(sed -n '/^\[\\DATABASES\\SAMPLES\\DB INFO\]/,/^\[/s/^PATH=//p' "$store" 2>/dev/null | tr -d '\r')
    if [ -n "$updated" ]; then echo "$updated"; else
        sed -n '/^\[SAMPLES\]/,/^\[/s/^PARAMETERS=PATH: //p' "$store" 2>/dev/null | tr -d '\r'
    fi
}
# The repair ran f2 and f3 again with these: the SAMPLES alias's folder and the pass-through text.
called_with() {  # PATH RESOURCE
    calls | grep -qxF "AddAlias|$target_win|SAMPLES|STANDARD|PATH: $1|1|$2" &&
        calls | grep -qxF "ModifyCfgValue|$target_win|\\DATABASES\\SAMPLES\\DB INFO|PATH|$1|1|$2" &&
        calls | grep -q "^MergeCfg|.*|$2\$"
}

echo "== an install with the alias's folder and the pass-through text on its command line"
msi /i engine_setup_1.msi 'SAMPLESDIR=C:\AcmeBooks2' KMR_RESOURCE=0007
check "install: exit code 0 (got $code), the alias on C:\\AcmeBooks2, RESOURCE 0007" \
    '[ "$code" = 0 ] && [ "$(samples_path)" = "C:\AcmeBooks2" ] && [ "$(resource)" = 0007 ]'

echo "== a repair with nothing on its command line"
repair
check "repair: exit code 0 (got $code), f2 and f3 ran again with what the install chose" \
    '[ "$code" = 0 ] && called_with "C:\AcmeBooks2" 0007'
check "repair: the alias's folder and RESOURCE are unchanged" \
    '[ "$(samples_path)" = "C:\AcmeBooks2" ] && [ "$(resource)" = 0007 ]'

echo "== a repair that names a new folder"
repair 'SAMPLESDIR=C:\AcmeBooks3'
check "new folder: exit code 0 (got $code), the new folder installed, RESOURCE still 0007" \
    '[ "$code" = 0 ] && called_with "C:\AcmeBooks3" 0007 && [ "$(samples_path)" = "C:\AcmeBooks3" ]'
repair
check "new folder: the next repair keeps it" '[ "$code" = 0 ] && called_with "C:\AcmeBooks3" 0007'

echo "== Wine's /fa"
# Wine's msiexec answers /fa PACKAGE with 1605 and /fa PRODUCTCODE with a
# "not implemented" note, and repairs nothing either way; on Windows both
# repair. Either way the alias keeps its folder.
for what in engine_setup_1.msi "$product_code"; do
    msi /fa "$what"
    check "/fa $what: the alias's folder and RESOURCE are unchanged" \
        '[ "$(samples_path)" = "C:\AcmeBooks3" ] && [ "$(resource)" = 0007 ]'
done

echo "== an upgrade keeps the choices"
msi /i engine_setup_2.msi
check "upgrade: exit code 0 (got $code), f2 and f3 ran with the remembered values" \
    '[ "$code" = 0 ] && called_with "C:\AcmeBooks3" 0007'

echo "== an uninstall forgets them"
msi /x engine_setup_2.msi
check "uninstall: exit code 0 (got $code), the remembered values are gone" \
    '[ "$code" = 0 ] && ! wine reg query "HKLM\\Software\\Velmora Setup\\Database Engine" >/dev/null 2>&1'
msi /i engine_setup_1.msi
check "install after the uninstall: the package's defaults" \
    '[ "$code" = 0 ] && called_with "$engine_win\\SAMPLES" 0009'

if [ "$WINEARCH" = win64 ]; then
    # The 64-bit package writes and reads the remembered values in one registry view.
    echo "== the 64-bit package"
    msi /x engine_setup_1.msi
    msi /i engine_setup_x64.msi 'SAMPLESDIR=C:\AcmeBooks2'
    msi /i engine_setup_x64.msi REINSTALL=ALL REINSTALLMODE=amus
    check "x64 package: exit code 0 (got $code), the repair kept the alias's folder" \
        '[ "$code" = 0 ] && called_with "C:\AcmeBooks2" 0009'
    msi /x engine_setup_x64.msi
fi

echo "msi repair ($WINEARCH prefix): $passed passed, $failed failed"
[ "$failed" = 0 ]
