# What the example package's scenarios (test_install.sh, test_upgrade.sh,
# test_rollback.sh, test_planted.sh, test_uninstall.sh, test_x64.sh) share,
# sourced after msi_test.sh: the registry as the checks read it, what a run
# must not leave, and the versions installed before a scenario's own runs.
reg_value() {  # KEY VALUE: the value's text, or <absent>
    wine reg query "HKLM\\Software\\Velmora\\$1" /v "$2" 2>/dev/null | tr -d '\r' |
        sed -nE "s/^ +$2 +REG_[A-Z_]+ +(.*)$/\1/p" | grep . || echo "<absent>"
}
no_record_left() { ! wine reg query 'HKLM\Software\KMRMSI' >/dev/null 2>&1; }
planted_id=00112233445566778899aabbccddeeff
no_private_folder_left() { [ -z "$(find "$drive" -name 'KMRMSI-*' ! -name "KMRMSI-$planted_id" 2>/dev/null)" ]; }
uninstall_entries() {
    for view in 32 64; do
        wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s /reg:$view 2>/dev/null
    done | tr -d '\r' | sed -nE 's/^ +DisplayVersion +REG_SZ +//p' | sort -u | tr '\n' ' '
}
# Installs each version in turn, as the scenario's starting point, and stops
# the scenario when one fails: its own checks would say nothing then.
installed_versions() {  # VERSION...
    local version
    for version in "$@"; do
        msi /i "engine_setup_$version.msi"
        if ! check "set-up: version $version installs (exit code $code)" '[ "$code" = 0 ]'; then
            echo "msi packages ($WINEARCH prefix): $passed passed, $failed failed"
            exit 1
        fi
    done
}
# A failing install of version 3 over what is installed must leave the
# machine as `installed` holds it.
failing() {  # NAME MSIEXEC-ARGUMENTS...
    local name=$1
    shift
    msi /i engine_setup_3.msi "$@"
    check "$name: exit code 1603 (got $code)" '[ "$code" = 1603 ]'
    local now
    now=$(snapshot)
    check "$name: HKLM\\Software\\Velmora and the files are byte-identical to before" '[ "$now" = "$installed" ]' ||
        diff <(echo "$installed") <(echo "$now") | head -20
    check "$name: no record and no private folder left" 'no_record_left && no_private_folder_left'
}
finish() {
    echo "msi packages ($WINEARCH prefix): $passed passed, $failed failed"
    [ "$failed" = 0 ]
}
