#!/usr/bin/env bash
# Runs one command inside the test machine (scripts/vm-build.sh) and returns
# its exit code; its output is printed as it comes. The machine boots from a
# fresh overlay of the image, sees this host's folders that the command works
# in at the same paths (the checkout, the build trees, the current folder, the
# folders of the files its arguments name; under /tmp from the first level, so
# that siblings made by mktemp come along), gets the variables
# the project's scripts read (KMR_*, KMRSTUB_*, KMRINS32_*, WINE*, the locale),
# and runs the command as root there, with a /tmp of its own on a scratch disk.
#   vm-run.sh COMMAND [ARGUMENT...]
#   KMR_VM_CPUS     the machine's processors (default: this machine's)
#   KMR_VM_MEMORY   its memory in MiB (default: half of what is free, at most 6144)
#   KMR_VM_TIMEOUT  seconds before the machine is stopped (default 3600, or
#                   until shortly after KMR_DEADLINE where that is set)
#   KMR_DEADLINE    seconds since 1970 by which the command should end; the
#                   command sees it (wine-tests.sh stops its runs then), and is
#                   told a minute early when the machine's own stop comes first
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine-env.sh"
[ $# -gt 0 ] || { echo "usage: vm-run.sh COMMAND [ARGUMENT...]" >&2; exit 2; }
kmr_vm_built || { echo "vm-run: the test machine is not built yet: bash $here/vm-build.sh (as root)" >&2; exit 2; }
command -v qemu-system-x86_64 >/dev/null || { echo "vm-run: qemu-system-x86_64 is missing (Debian's qemu-system-x86)" >&2; exit 2; }

# The machine sees only what the run shares: this folder (as "host", the run's
# own files in r/) and each shown folder, never the host's whole file system.
stage=$(mktemp -d "/tmp/kmr-vm.XXXXXX")
trap 'rm -rf "$stage"' EXIT
run=$stage/r
mkdir "$run"

# What to show: a folder under /tmp from its first level (made by mktemp, with
# its siblings); a file by its folder; nothing inside what is shown already.
show() {
    local path=$1
    [ -d "$path" ] || path=$(dirname "$path")
    case "$path" in /tmp/?*) path=/tmp/$(cut -d/ -f3 <<<"$path") ;; esac
    [ "$path" = / ] || [ "$path" = /tmp ] || echo "$path"
}
{
    show "$(cd "$here/.." && pwd)"
    show "$PWD"
    [ -z "${KMR_BUILD_ROOT:-}" ] || show "$KMR_BUILD_ROOT"
    for arg in "$@"; do
        case "$arg" in /*) [ -e "$arg" ] && show "$arg" ;; esac
    done
} | LC_ALL=C sort -u | awk '{ for (i = 1; i <= n; i++) if (index($0 "/", kept[i] "/") == 1) next; kept[++n] = $0; print }' >"$run/binds"
echo "$PWD" >"$run/cwd"
# The project's variables, as export lines; which Wine to use is the guest's
# own choice (its kernel runs 32-bit programs): the packaged one.
export -p | sed -nE 's/^declare -x ((KMR|KMRSTUB|KMRINS32|KMRMSI|WINE|LC_|LANG|TZ|CI)[A-Za-z0-9_]*=)/export \1/p' |
    grep -vE '^export (KMR_WINE|KMR_WINE_[A-Z_]+|KMR_VM_[A-Z_]+)=' >"$run/env"
echo "export KMR_WINE=system KMR_IN_VM=1" >>"$run/env"
# The machine stops at a fixed time; the command is told of it a minute
# early, so that it can say what it did not finish.
now=$(date +%s)
if [ -n "${KMR_VM_TIMEOUT:-}" ] || [ -z "${KMR_DEADLINE:-}" ]; then
    stop=$((now + ${KMR_VM_TIMEOUT:-3600}))
else
    stop=$((KMR_DEADLINE + 90))
fi
deadline=$((stop - 60))
[ -z "${KMR_DEADLINE:-}" ] || [ "$KMR_DEADLINE" -ge "$deadline" ] || deadline=$KMR_DEADLINE
echo "export KMR_DEADLINE=$deadline" >>"$run/env"
cp "$here/vm-init" "$run/init"
printf '%q ' "$@" >"$run/cmd"
echo >>"$run/cmd"

# The machine's /tmp: a sparse disk of the run's own, gone with the run.
truncate -s 64G "$run/scratch.img"
mkfs.ext4 -q -F -E lazy_itable_init=1,lazy_journal_init=1 "$run/scratch.img" || exit 2
shares=(-virtfs "local,path=$stage,mount_tag=host,security_model=passthrough,id=host")
i=0
while read -r path; do
    shares+=(-virtfs "local,path=$path,mount_tag=kmr$i,security_model=passthrough,id=kmr$i")
    i=$((i + 1))
done <"$run/binds"
cpus=${KMR_VM_CPUS:-$(nproc)}
# Half of what this machine has free now, at most 6 GiB: the test machines of
# steps that run side by side (the Wine tests, the kit's checks) then fit
# beside each other, and no guest's page cache starves the host.
memory=${KMR_VM_MEMORY:-$(awk '/^MemAvailable:/ { m = int($2 / 2048); print (m > 6144 ? 6144 : m) }' /proc/meminfo)}
# -smap, -smep, -pku: with them, qemu's software processor faults a 32-bit
# program's return from the kernel.
# The command's output (written over the shared folder) is shown as it grows.
: >"$run/out"
tail -f -n +1 "$run/out" &
tail_pid=$!
timeout $((stop - now)) qemu-system-x86_64 -machine q35 -accel tcg,thread=multi \
    -cpu max,-smap,-smep,-pku -smp "$cpus" -m "$memory" -nographic -no-reboot \
    -kernel "$KMR_VM_DIR/vmlinuz" -initrd "$KMR_VM_DIR/initrd.img" \
    -append "root=/dev/vda rw console=ttyS0 quiet loglevel=1 init=/kmr-init kmr_run=/r" \
    -drive "file=$KMR_VM_DIR/root.ext4,if=virtio,format=raw,snapshot=on" \
    -drive "file=$run/scratch.img,if=virtio,format=raw,cache=unsafe" \
    "${shares[@]}" \
    </dev/null >"$run/console" 2>&1
qemu_rc=$?
sleep 1
kill "$tail_pid" 2>/dev/null
wait "$tail_pid" 2>/dev/null
if [ ! -f "$run/rc" ]; then
    echo "vm-run: the test machine ended without the command's exit code (qemu: $qemu_rc); its console:" >&2
    tail -30 "$run/console" >&2
    exit 125
fi
exit "$(cat "$run/rc")"
