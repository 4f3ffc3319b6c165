#!/usr/bin/env bash
# An uninstall of the example package (version 2, installed over version 1),
# run silently by Wine's msiexec in a fresh prefix of the test run's kind
# (WINEARCH): the package's files go, the engine's shared configuration stays
# as it was, the log says so, and the installation library is not called.
#   test_uninstall.sh BUILD_DIR
set -u
build=$1
. "$(dirname "$0")/msi_test.sh"
. "$(dirname "$0")/package_test.sh"
installed_versions 1 2

echo "== uninstall"
check "set-up: version 2 alone is installed" '[ "$(uninstall_entries)" = "2.0.0 " ]'
installed=$(snapshot)
msi /x engine_setup_2.msi
check "uninstall: exit code 0 (got $code)" '[ "$code" = 0 ] && [ -z "$(uninstall_entries)" ]'
check "uninstall: the package's files are gone" '[ ! -e "$engine/KMRINST.DLL" ] && [ ! -e "$engine/SETUP/TELUX32.CFG" ]'
check "uninstall: the shared configuration stays: registry and configuration files as they were" \
    '[ "$(snapshot)" = "$installed" ] && cmp -s "$engine/TELUX32.CFG" "$root/examples/nsis/files/TELUX32.CFG"'
check "uninstall: and says so in the log" 'logged "KMRMSI: uninstall leaves the engine'"'"'s shared configuration in place"'
check "uninstall: nothing was called" '[ -z "$(calls)" ]'

finish
