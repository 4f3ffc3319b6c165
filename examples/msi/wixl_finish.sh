#!/usr/bin/env bash
# Finishes a package that wixl (msitools 0.101) built with include/kmrins32.wxi:
# wixl writes rollback and commit actions as plain immediate ones and ignores
# MajorUpgrade/@Schedule. This sets the action types that WiX writes
# (3329: deferred rollback without impersonation; 3585: the same for commit) and,
# when the package has one, moves RemoveExistingProducts just after
# InstallInitialize, so that a failed upgrade also puts the old product back.
#   wixl_finish.sh PACKAGE.msi
set -euo pipefail
package=$1
msibuild "$package" -q "UPDATE CustomAction SET Type=3329 WHERE Action='KmrInstallRollback'"
msibuild "$package" -q "UPDATE CustomAction SET Type=3585 WHERE Action='KmrInstallCommit'"
# The sequence is read whole first: grep -q stopping early would fail
# msiinfo's pipe under pipefail, and the action would stay where it was.
sequence=$(msiinfo export "$package" InstallExecuteSequence)
if grep -q '^RemoveExistingProducts' <<<"$sequence"; then
    msibuild "$package" -q "UPDATE InstallExecuteSequence SET Sequence=1501 WHERE Action='RemoveExistingProducts'"
fi
