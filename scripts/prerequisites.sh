# Sourced by the other scripts: checks for the tools a build needs and
# installs what is missing with apt-get when it can, or says what is missing;
# also loads the machine's paths from system-paths.sh.

# Tools: want_tool COMMAND PACKAGE; files: want_file "GLOB..." PACKAGE.
REZ_MISSING_PACKAGES=()
REZ_MISSING_WHAT=()

want_tool() {
    if ! command -v "$1" > /dev/null 2>&1; then
        REZ_MISSING_PACKAGES+=("$2")
        REZ_MISSING_WHAT+=("$1")
    fi
}

want_file() {
    local pattern=$1 package=$2 what=$3 found
    for found in $pattern; do
        [ -e "$found" ] && return 0
    done
    REZ_MISSING_PACKAGES+=("$package")
    REZ_MISSING_WHAT+=("$what")
}

# CMake and a build tool it can drive.
want_generator() {
    want_tool cmake cmake
    if ! command -v ninja > /dev/null 2>&1 && ! command -v make > /dev/null 2>&1; then
        REZ_MISSING_PACKAGES+=(ninja-build)
        REZ_MISSING_WHAT+=("make or ninja")
    fi
}

want_build_tools() {
    want_tool g++ g++
    want_generator
}

want_test_tools() {
    want_tool python3 python3
    want_file "/usr/include/gtest/gtest.h" libgtest-dev "GoogleTest (headers)"
    want_file "/usr/lib/*/libgtest.a /usr/lib/libgtest.a /usr/local/lib/libgtest.a" \
        libgtest-dev "GoogleTest (library)"
}

# The MinGW-w64 cross compilers of both Windows builds.
want_mingw_tools() {
    want_tool x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64-posix
    want_tool i686-w64-mingw32-g++-posix g++-mingw-w64-i686-posix
}

want_wine() {
    want_file "$REZ_WINE64" wine64 "64-bit Wine"
}

# Wine's 32-bit loader, for the 32-bit build: Debian's i386 package, which
# install_missing adds the architecture for. Only wanted where the kernel runs
# 32-bit programs: elsewhere the loader cannot start.
want_wine32() {
    runs_32bit_programs && want_file "$REZ_WINE32" wine32:i386 "32-bit Wine"
    return 0
}

# Whether this machine's kernel runs 32-bit x86 programs (some kernels are
# built without IA32 emulation, or have it switched off): a 93-byte static
# i386 program that only exits is written and run. Not counted as running
# where it would go through an emulator registered with binfmt_misc: Wine's
# 32-bit loader does not get through its start that way. Asked once.
REZ_RUNS_32BIT=""
runs_32bit_programs() {
    if [ -z "$REZ_RUNS_32BIT" ]; then
        REZ_RUNS_32BIT=no
        local probe
        probe=$(mktemp "$REZ_ROOT/.probe-i386.XXXXXX")
        {
            # ELF header: 32-bit, little-endian, executable, i386, entry 0x08048054.
            printf '\177ELF\1\1\1\0\0\0\0\0\0\0\0\0\2\0\3\0\1\0\0\0\124\200\4\10'
            printf '\64\0\0\0\0\0\0\0\0\0\0\0\64\0\40\0\1\0\0\0\0\0\0\0'
            # One loadable segment: the whole 93 bytes at 0x08048000, read and execute.
            printf '\1\0\0\0\0\0\0\0\0\200\4\10\0\200\4\10\135\0\0\0\135\0\0\0\5\0\0\0\0\20\0\0'
            # mov eax, 1; xor ebx, ebx; int 0x80: exit(0).
            printf '\270\1\0\0\0\61\333\315\200'
        } > "$probe"
        chmod +x "$probe"
        if "$probe" > /dev/null 2>&1 \
            && ! grep -qx enabled /proc/sys/fs/binfmt_misc/qemu-i386 2> /dev/null; then
            REZ_RUNS_32BIT=yes
        fi
        rm -f "$probe"
    fi
    [ "$REZ_RUNS_32BIT" = yes ]
}

# Readies Wine with a throwaway prefix in FOLDER, never the home folder's,
# booted by LOADER (default: the 64-bit one), and one persistent server for
# it: without it every Windows process pays for a server start. Every server
# started is stopped however the script ends. The prefix is booted (and
# Wine's services started) here, with their output in FOLDER.log: started
# later from inside CTest they would hold its pipes open.
#   start_wine FOLDER [LOADER]
REZ_WINE_PREFIXES=()
stop_wines() {
    local prefix
    for prefix in "${REZ_WINE_PREFIXES[@]}"; do
        WINEPREFIX=$prefix "$(dirname "$REZ_WINE64")/wineserver" -k > /dev/null 2>&1 || true
    done
}
start_wine() {
    export WINEPREFIX=$1
    local loader=${2:-$REZ_WINE64}
    export WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml="
    mkdir -p "$WINEPREFIX"
    "$(dirname "$REZ_WINE64")/wineserver" -p < /dev/null > /dev/null 2>&1
    REZ_WINE_PREFIXES+=("$WINEPREFIX")
    trap stop_wines EXIT
    "$loader" wineboot --init < /dev/null > "$WINEPREFIX.log" 2>&1
}

# The one line said wherever a step that would run a 32-bit Windows program
# is passed over: say_32bit_not_run WHAT.
say_32bit_not_run() {
    echo "$1 not run: this machine's kernel runs no 32-bit programs"
}

# Installs everything asked for so far, or stops with a plain list.
install_missing() {
    [ ${#REZ_MISSING_PACKAGES[@]} -eq 0 ] && return 0
    local packages
    packages=$(printf '%s\n' "${REZ_MISSING_PACKAGES[@]}" | sort -u | tr '\n' ' ')
    packages=${packages% }
    local runner=""
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo > /dev/null 2>&1 && sudo -n true 2> /dev/null; then
            runner="sudo -n"
        else
            runner="none"
        fi
    fi
    if [ "$runner" = none ] || ! command -v apt-get > /dev/null 2>&1; then
        echo "Missing: $(printf '%s, ' "${REZ_MISSING_WHAT[@]}" | sed 's/, $//')." >&2
        echo "Install them (on Debian or Ubuntu: apt-get install $packages) and run again." >&2
        exit 1
    fi
    echo "Installing: $packages"
    export DEBIAN_FRONTEND=noninteractive
    if [[ " $packages " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
        $runner dpkg --add-architecture i386
    fi
    $runner apt-get update -q < /dev/null
    # shellcheck disable=SC2086
    $runner apt-get install -y -q --no-install-recommends $packages < /dev/null
    REZ_MISSING_PACKAGES=()
    REZ_MISSING_WHAT=()
}

# Configures a build folder once; afterwards its own generator is kept.
configure() {
    local dir=$1
    shift
    local generator=()
    if [ ! -f "$dir/CMakeCache.txt" ] && command -v ninja > /dev/null 2>&1; then
        generator=(-G Ninja)
    fi
    cmake -S "$REZ_ROOT" -B "$dir" "${generator[@]}" "$@"
}

REZ_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$REZ_ROOT/scripts/system-paths.sh"
REZ_JOBS=${REZ_JOBS:-2}
