#!/usr/bin/env bash
# Builds the test machine that runs the Windows programs where this kernel runs
# no 32-bit program: a Debian bookworm system with Debian's packaged Wine (its
# 32-bit loader and wine64) and the tools the tests call, as a disk image that
# qemu boots under software emulation (scripts/vm-run.sh). It is done once per
# machine, into the folder that scripts/wine-env.sh names; every later run,
# CI's included, boots the same image, each time from a fresh copy-on-write
# overlay, so no run sees another's changes.
#   vm-build.sh          builds, unless a finished image is there
#   vm-build.sh --force  builds again
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine-env.sh"

[ "${1:-}" = --force ] && rm -rf "$KMR_VM_DIR"
if kmr_vm_built; then
    echo "vm-build: $KMR_VM_DIR is built already"
    exit 0
fi
[ "$(id -u)" = 0 ] || { echo "vm-build: making the image's root needs root (debootstrap, chroot)" >&2; exit 1; }
mirror=$(kmr_debian_mirror)
[ -n "$mirror" ] || { echo "vm-build: no Debian archive in /etc/apt/sources.list* (set KMR_DEBIAN_MIRROR)" >&2; exit 1; }

work=$KMR_VM_DIR.part
rm -rf "$work"
mkdir -p "$work"
log=$work/build.log
began=$(date +%s)
say() { echo "vm-build: [$(($(date +%s) - began)) s] $*"; }
fail() {
    say "FAILED: $1 (full output in $log)" >&2
    tail -20 "$log" >&2
    exit 1
}
root=$work/root
in_root() {
    mount -t proc proc "$root/proc"
    local rc=0
    chroot "$root" env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive "$@" >>"$log" 2>&1 || rc=$?
    umount "$root/proc"
    return $rc
}

say "making a $KMR_VM_RELEASE root (debootstrap)"
debootstrap --variant=minbase "$KMR_VM_RELEASE" "$root" "$mirror" >>"$log" 2>&1 || fail "debootstrap"
say "installing its kernel, Wine and the tools the tests call"
in_root dpkg --add-architecture i386 || fail "adding i386"
in_root apt-get update -qq || fail "apt-get update"
in_root apt-get install -y -qq --no-install-recommends "${KMR_VM_PACKAGES[@]}" || fail "installing the packages"
in_root apt-get clean
rm -rf "$root/usr/share/doc" "$root/usr/share/man" "$root/var/lib/apt/lists"/*
mkdir -p "$root/host"
# The machine's init only mounts the host's files and hands over to the run's
# own copy of vm-init, so that a change there needs no new image.
cat >"$root/kmr-init" <<'INIT'
#!/bin/bash
PATH=/usr/sbin:/usr/bin:/sbin:/bin
mount -t proc proc /proc
mount -t sysfs sys /sys 2>/dev/null
mount -t devtmpfs dev /dev 2>/dev/null
modprobe 9pnet_virtio && modprobe 9p
mount -t 9p -o trans=virtio,version=9p2000.L,msize=512000,cache=mmap host /host ||
    echo "kmr-vm: the host's files cannot be mounted" >/dev/console
run=$(sed -n 's/.*kmr_run=\([^ ]*\).*/\1/p' /proc/cmdline)
exec bash "/host$run/init" "$run"
INIT
chmod 755 "$root/kmr-init"
kernel=$(cd "$root/boot" && ls vmlinuz-* | sort -V | tail -1)
cp "$root/boot/$kernel" "$work/vmlinuz"
cp "$root/boot/initrd.img-${kernel#vmlinuz-}" "$work/initrd.img"
say "making the disk image"
size=$(($(du -sm "$root" | cut -f1) + 1024))
mkfs.ext4 -q -F -d "$root" -L kmrroot "$work/root.ext4" "${size}M" >>"$log" 2>&1 || fail "mkfs.ext4"
rm -rf "$root"
printf '%s: Debian %s, %s, made in %s s\n' "$KMR_VM_NAME" "$KMR_VM_RELEASE" "${kernel#vmlinuz-}" \
    "$(($(date +%s) - began))" >"$work/$KMR_VM_STAMP"
rm -rf "$KMR_VM_DIR"
mv "$work" "$KMR_VM_DIR"
say "done: $(cat "$KMR_VM_DIR/$KMR_VM_STAMP")"
