# Which Wine runs the project's Windows programs, sourced by every script that
# starts one (setup, with-wine.sh, the demo, the kit's checks).
#
# Two Wines can run them:
#   system  Debian's packaged Wine: a 32-bit Linux loader for 32-bit programs
#           and wine64 beside it; it needs a kernel that runs 32-bit programs.
#   wow64   Wine in its WoW64 mode, built once per machine by
#           scripts/wine-build.sh: 32-bit Windows programs run inside a 64-bit
#           process, so it works where the kernel runs no 32-bit program.
# KMR_WINE=system or wow64 picks one; unset (or auto), the system's Wine where
# this machine runs 32-bit programs, the WoW64 Wine where it does not.
# KMR_WINE_HOME is where the WoW64 Wine is kept (outside the checkout, so that
# every clone and every CI run on the machine shares it).

# The WoW64 Wine: Debian's source package, the release that carries it, and
# the folder it is built into, keyed by its version.
KMR_WOW64_VERSION=10.0~repack-6
KMR_WOW64_RELEASE=trixie
KMR_WOW64_NAME=wine-${KMR_WOW64_VERSION//\~/-}-wow64
KMR_WOW64_STAMP=KMR-BUILT
if [ -z "${KMR_WINE_HOME:-}" ]; then
    if [ "$(id -u)" = 0 ]; then
        KMR_WINE_HOME=/var/cache/kmrins32
    else
        KMR_WINE_HOME=${XDG_CACHE_HOME:-$HOME/.cache}/kmrins32
    fi
fi
KMR_WOW64_DIR=$KMR_WINE_HOME/$KMR_WOW64_NAME
# This file's folder, where the scripts beside it are (scripts/ in the sources,
# wine/ in the kit).
KMR_WINE_SCRIPTS=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

kmr_wow64_built() { [ -f "$KMR_WOW64_DIR/$KMR_WOW64_STAMP" ] && [ -x "$KMR_WOW64_DIR/bin/wine" ]; }

# The Debian archive this machine's apt already uses: the WoW64 build fetches
# its source and its generator root from there. KMR_DEBIAN_MIRROR overrides.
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

# Why the WoW64 Wine cannot be had here, or nothing when it can.
kmr_wow64_impossible() {
    kmr_wow64_built && return 0
    [ "$(uname -m)" = x86_64 ] || { echo "the WoW64 Wine is built for x86_64 only, and this machine is $(uname -m)"; return 0; }
    [ "$(id -u)" = 0 ] || { echo "building the WoW64 Wine needs root (debootstrap and chroot), and this is $(id -un)"; return 0; }
    [ -n "$(kmr_debian_mirror)" ] || echo "no Debian archive is named in /etc/apt/sources.list* (set KMR_DEBIAN_MIRROR)"
}

# Picks the Wine (see above), without installing anything. Sets KMR_WINE_KIND
# (system or wow64), KMR_WINE_LINE (which Wine and why, in one line) and, when
# no Wine can run the tests here, KMR_WINE_NONE (why); returns 1 then.
kmr_wine_choose() {
    local wanted=${KMR_WINE:-auto} impossible
    KMR_WINE_NONE=
    case "$wanted" in
    auto | system | wow64) ;;
    *)
        KMR_WINE_NONE="KMR_WINE must be system, wow64 or unset, not $wanted"
        KMR_WINE_LINE="wine: none: $KMR_WINE_NONE"
        return 1 ;;
    esac
    kmr_probe_32bit
    if [ "$wanted" = system ] || { [ "$wanted" = auto ] && [ "$KMR_RUNS_32BIT" = yes ]; }; then
        KMR_WINE_KIND=system
        if [ "$KMR_RUNS_32BIT" = no ]; then
            KMR_WINE_NONE="KMR_WINE=system, but $KMR_32BIT_WHY; unset KMR_WINE to use the WoW64 Wine"
        else
            KMR_WINE_LINE="wine: Debian's packaged Wine, 32-bit loader and wine64 ($KMR_32BIT_WHY${KMR_WINE:+, KMR_WINE=$KMR_WINE})"
        fi
    else
        KMR_WINE_KIND=wow64
        impossible=$(kmr_wow64_impossible)
        if [ -n "$impossible" ]; then
            KMR_WINE_NONE="$KMR_32BIT_WHY, and $impossible"
            [ "$wanted" = wow64 ] && KMR_WINE_NONE="KMR_WINE=wow64, but $impossible"
        else
            KMR_WINE_LINE="wine: WoW64 Wine $KMR_WOW64_VERSION in $KMR_WOW64_DIR ("
            [ "$wanted" = wow64 ] && KMR_WINE_LINE+="KMR_WINE=wow64" || KMR_WINE_LINE+="$KMR_32BIT_WHY"
            kmr_wow64_built || KMR_WINE_LINE+="; built now, once for this machine"
            KMR_WINE_LINE+=")"
        fi
    fi
    if [ -n "$KMR_WINE_NONE" ]; then
        KMR_WINE_LINE="wine: none can run the tests here: $KMR_WINE_NONE"
        return 1
    fi
    return 0
}

# Puts the chosen Wine first on PATH for this shell and its children, and says
# in the environment which it is, so that a child makes no second probe:
#   KMR_WINE_KIND  system or wow64
#   KMR_WINE64     the loader that starts 64-bit programs (msiexec's client)
#   KMR_WIN32_PREFIX  yes where a 32-bit-only prefix (WINEARCH=win32) exists
kmr_wine_use() {
    if [ -z "${KMR_WINE_KIND:-}" ] || [ -n "${KMR_WINE_NONE:-}" ]; then
        kmr_wine_choose || { echo "$KMR_WINE_LINE" >&2; return 1; }
    fi
    case "$KMR_WINE_KIND" in
    system)
        KMR_WINE64=/usr/lib/wine/wine64
        KMR_WIN32_PREFIX=yes ;;
    wow64)
        kmr_wow64_built || {
            echo "wine: the WoW64 Wine is not built yet: bash $KMR_WINE_SCRIPTS/wine-build.sh builds it (as root)" >&2
            return 1
        }
        # `wine` starts Wine's own programs as 32-bit ones (scripts/wow64/wine),
        # as the packaged Wine's 32-bit loader does; $KMR_WINE64 is Wine itself.
        case ":$PATH:" in
        *":$KMR_WOW64_DIR/bin:"*) ;;
        *) PATH=$KMR_WINE_SCRIPTS/wow64:$KMR_WOW64_DIR/bin:$PATH ;;
        esac
        KMR_WINE64=$KMR_WOW64_DIR/bin/wine
        KMR_WIN32_PREFIX=no ;;
    esac
    export PATH KMR_WINE_KIND KMR_WINE64 KMR_WIN32_PREFIX KMR_WINE_LINE KMR_WOW64_DIR
}
