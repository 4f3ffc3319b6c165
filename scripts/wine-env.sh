# Which Wine runs the project's Windows programs, sourced by every script that
# starts one (setup, with-wine.sh, wine-tests.sh, the demo, the kit's checks).
#
# Two ways:
#   system  Debian's packaged Wine on this machine: a 32-bit Linux loader for
#           32-bit programs and wine64 beside it. It needs a kernel that runs
#           32-bit programs.
#   vm      the same packaged Wine inside a test machine that qemu emulates in
#           software (scripts/vm-build.sh, once per machine; scripts/vm-run.sh),
#           whose kernel runs 32-bit programs. It works where this kernel runs
#           none. Wine's own WoW64 mode does not: on x86-64 Linux it sets a
#           32-bit thread's %fs through the 32-bit system call gate (int $0x80),
#           which exists only where 32-bit programs run, and a kernel without
#           them may also refuse the 32-bit code segment itself.
# KMR_WINE=system or vm picks one; unset (or auto), the system's Wine where this
# machine runs 32-bit programs, the test machine where it does not.
# KMR_WINE_HOME is where the test machine is kept (outside the checkout, so
# that every clone and every CI run on this machine shares it).

# The test machine: its release, the packages on it, and its folder, keyed by
# the recipe's version (raise it when the recipe changes).
KMR_VM_RELEASE=bookworm
KMR_VM_NAME=kmr-vm-$KMR_VM_RELEASE-wine-2
KMR_VM_STAMP=KMR-BUILT
KMR_VM_PACKAGES=(linux-image-amd64 kmod procps wine wine32:i386 wine64 cmake msitools wixl nsis
    binutils-mingw-w64-i686 perl diffutils xxd)
if [ -z "${KMR_WINE_HOME:-}" ]; then
    if [ "$(id -u)" = 0 ]; then
        KMR_WINE_HOME=/var/cache/kmrins32
    else
        KMR_WINE_HOME=${XDG_CACHE_HOME:-$HOME/.cache}/kmrins32
    fi
fi
KMR_VM_DIR=$KMR_WINE_HOME/$KMR_VM_NAME
# This file's folder, where the scripts beside it are (scripts/ in the sources,
# wine/ in the kit).
KMR_WINE_SCRIPTS=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

kmr_vm_built() { [ -f "$KMR_VM_DIR/$KMR_VM_STAMP" ] && [ -f "$KMR_VM_DIR/root.ext4" ]; }

# The Debian archive this machine's apt already uses: the test machine's
# packages come from there. KMR_DEBIAN_MIRROR overrides.
kmr_debian_mirror() {
    if [ -n "${KMR_DEBIAN_MIRROR:-}" ]; then
        echo "$KMR_DEBIAN_MIRROR"
        return
    fi
    local uri
    uri=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null |
        awk '
            /^deb / { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { if ($(i + 1) !~ /security/) { print $i; exit } break } }
            /^URIs:/ { uri = $2 }
            /^Suites:/ && uri != "" && $0 !~ /security/ { print uri; exit }
            /^$/ { uri = "" }')
    echo "${uri%/}"
}

# Whether this kernel runs a 32-bit x86 program, found by running one: the
# smallest static ELF that exits with code 42. Sets KMR_RUNS_32BIT to yes or
# no and KMR_32BIT_WHY to the kernel's answer.
kmr_probe_32bit() {
    local probe rc=0
    probe=$(mktemp "${TMPDIR:-/tmp}/kmr-elf32.XXXXXX")
    printf '\177ELF\001\001\001\000\000\000\000\000\000\000\000\000' >"$probe"
    printf '\002\000\003\000\001\000\000\000\124\200\004\010\064\000\000\000' >>"$probe"
    printf '\000\000\000\000\000\000\000\000\064\000\040\000\001\000\000\000\000\000\000\000' >>"$probe"
    printf '\001\000\000\000\000\000\000\000\000\200\004\010\000\200\004\010' >>"$probe"
    printf '\135\000\000\000\135\000\000\000\005\000\000\000\000\020\000\000' >>"$probe"
    printf '\061\333\263\052\061\300\100\315\200' >>"$probe"
    chmod +x "$probe"
    KMR_32BIT_WHY=$("$probe" 2>&1) || rc=$?
    rm -f "$probe"
    if [ "$rc" = 42 ]; then
        KMR_RUNS_32BIT=yes KMR_32BIT_WHY="a 32-bit program ran"
    else
        KMR_RUNS_32BIT=no
        case "$KMR_32BIT_WHY" in
        *"Exec format error"*) KMR_32BIT_WHY="this kernel runs no 32-bit program: Exec format error" ;;
        *) KMR_32BIT_WHY="a 32-bit program did not run (exit code $rc${KMR_32BIT_WHY:+: $KMR_32BIT_WHY})" ;;
        esac
    fi
}

# Why the test machine cannot be had here, or nothing when it can.
kmr_vm_impossible() {
    [ "$(uname -m)" = x86_64 ] || { echo "the test machine is made for x86_64 hosts, and this one is $(uname -m)"; return 0; }
    kmr_vm_built && return 0
    [ "$(id -u)" = 0 ] || { echo "making the test machine needs root (debootstrap, chroot), and this is $(id -un)"; return 0; }
    [ -n "$(kmr_debian_mirror)" ] || echo "no Debian archive is named in /etc/apt/sources.list* (set KMR_DEBIAN_MIRROR)"
}

# Picks the way (see above), without installing anything. Sets KMR_WINE_KIND
# (system or vm), KMR_WINE_LINE (which Wine and why, in one line) and, when no
# Wine can run the tests here, KMR_WINE_NONE (why); returns 1 then.
kmr_wine_choose() {
    local wanted=${KMR_WINE:-auto} impossible
    KMR_WINE_NONE=
    case "$wanted" in
    auto | system | vm) ;;
    *) KMR_WINE_NONE="KMR_WINE must be system, vm or unset, not $wanted" ;;
    esac
    if [ -z "$KMR_WINE_NONE" ]; then
        kmr_probe_32bit
        if [ "$wanted" = system ] || { [ "$wanted" = auto ] && [ "$KMR_RUNS_32BIT" = yes ]; }; then
            KMR_WINE_KIND=system
            if [ "$KMR_RUNS_32BIT" = no ]; then
                KMR_WINE_NONE="KMR_WINE=system, but $KMR_32BIT_WHY; unset KMR_WINE to use the test machine"
            else
                KMR_WINE_LINE="wine: Debian's packaged Wine on this machine, 32-bit loader and wine64 ($KMR_32BIT_WHY${KMR_WINE:+, KMR_WINE=$KMR_WINE})"
            fi
        else
            KMR_WINE_KIND=vm
            impossible=$(kmr_vm_impossible)
            if [ -n "$impossible" ]; then
                KMR_WINE_NONE="$KMR_32BIT_WHY, and $impossible"
                [ "$wanted" = vm ] && KMR_WINE_NONE="KMR_WINE=vm, but $impossible"
            else
                KMR_WINE_LINE="wine: Debian's packaged Wine in the test machine $KMR_VM_DIR, under qemu's software emulation ("
                [ "$wanted" = vm ] && KMR_WINE_LINE+="KMR_WINE=vm" || KMR_WINE_LINE+="$KMR_32BIT_WHY"
                kmr_vm_built || KMR_WINE_LINE+="; made now, once for this machine"
                KMR_WINE_LINE+=")"
            fi
        fi
    fi
    if [ -n "$KMR_WINE_NONE" ]; then
        KMR_WINE_LINE="wine: none can run the tests here: $KMR_WINE_NONE"
        return 1
    fi
    return 0
}

# Says in the environment which way was chosen, so that a child makes no
# second probe: KMR_WINE_KIND (system or vm), KMR_WINE_LINE, and for the
# system's Wine KMR_WINE64, the loader that starts 64-bit programs (msiexec's
# client). Under vm, with-wine.sh and wine-tests.sh run themselves inside the
# test machine, where the system's Wine is chosen.
kmr_wine_use() {
    if [ -z "${KMR_WINE_KIND:-}" ] || [ -z "${KMR_WINE_LINE:-}" ]; then
        kmr_wine_choose || { echo "$KMR_WINE_LINE" >&2; return 1; }
    fi
    [ "$KMR_WINE_KIND" = vm ] || KMR_WINE64=/usr/lib/wine/wine64
    export KMR_WINE_KIND KMR_WINE_LINE ${KMR_WINE64:+KMR_WINE64}
}
