#!/usr/bin/env bash
# Finishes a package that wixl (msitools 0.101) built with include/kmrins32.wxi:
# wixl writes rollback and commit actions as plain immediate ones and ignores
# MajorUpgrade/@Schedule and Component/@SharedDllRefCount. This sets the action
# types that WiX writes (3329: deferred rollback without impersonation; 3585: the
# same for commit); when the package has one, moves RemoveExistingProducts just
# after InstallInitialize, so that a failed upgrade also puts the old product
# back; and gives the engine's shared files of include/kmrins32_files.wxi, when
# the package has them, the attribute SharedDllRefCount (8; they are 32-bit
# components with their file as key path, nothing else set), read from the
# fragment (default: the kit's include/kmrins32_files.wxi).
#   wixl_finish.sh PACKAGE.msi [FRAGMENT]
set -euo pipefail
package=$1
fragment=${2:-$(dirname "$0")/../../include/kmrins32_files.wxi}
msibuild "$package" -q "UPDATE CustomAction SET Type=3329 WHERE Action='KmrInstallRollback'"
msibuild "$package" -q "UPDATE CustomAction SET Type=3585 WHERE Action='KmrInstallCommit'"
# The sequence is read whole first: grep -q stopping early would fail
# msiinfo's pipe under pipefail, and the action would stay where it was.
sequence=$(msiinfo export "$package" InstallExecuteSequence)
if grep -q '^RemoveExistingProducts' <<<"$sequence"; then
    msibuild "$package" -q "UPDATE InstallExecuteSequence SET Sequence=1501 WHERE Action='RemoveExistingProducts'"
fi
shared=$(sed -nE 's/.*<Component Id="([^"]+)".*SharedDllRefCount="yes".*/\1/p' "$fragment")
[ -n "$shared" ] || { echo "wixl_finish: no SharedDllRefCount component in $fragment" >&2; exit 1; }
for component in $shared; do
    msibuild "$package" -q "UPDATE Component SET Attributes=8 WHERE Component='$component'"
done
