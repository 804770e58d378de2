#!/usr/bin/env bash
# Builds the release packages into dist/: rezpatcher-<version>-win64.zip and
# -win32.zip from the two Windows cross builds, the Linux tar.gz from a static
# native build and the .deb from one linked to the system's libraries, as
# Debian expects. Each is a Release build of the tool alone, in its own folder
# under build-package/. File times in the packages come from SOURCE_DATE_EPOCH,
# by default the time of the last commit, so the same commit gives the same
# bytes. With --check, also checks what each package holds, runs the packed
# programs (the Windows ones under Wine; the 32-bit one only where the kernel
# runs 32-bit programs), runs lintian on the .deb, and makes
# every package a second time from fresh build folders: it must come out the
# same bytes.
#   scripts/package.sh [--check]
set -euo pipefail
source "$(dirname "$0")/prerequisites.sh"

check=no
[ "${1:-}" = --check ] && check=yes

want_build_tools
want_mingw_tools
# CPack's .deb takes its dependencies from dpkg-shlibdeps.
want_tool dpkg-shlibdeps dpkg-dev
if [ "$check" = yes ]; then
    want_tool python3 python3
    want_tool lintian lintian
    want_wine
    want_wine32
fi
install_missing

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git -C "$REZ_ROOT" log -1 --format=%ct 2> /dev/null || true)
fi
[ -n "$SOURCE_DATE_EPOCH" ] && export SOURCE_DATE_EPOCH

deb_flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }

# make_packages DIST: every package into DIST, each from its build folder.
make_packages() {
    local dist=$1 flavour name generator arch build options
    rm -rf "$dist"
    mkdir -p "$dist"
    for flavour in linux:TGZ: deb:DEB: win64:ZIP:x86_64 win32:ZIP:i686; do
        IFS=: read -r name generator arch <<< "$flavour"
        build="$REZ_ROOT/build-package/$name"
        options=(-DCMAKE_BUILD_TYPE=Release -DREZ_BUILD_TESTS=OFF)
        if [ -n "$arch" ]; then
            options+=(-DCMAKE_TOOLCHAIN_FILE="$REZ_ROOT/cmake/toolchain-$arch-w64-mingw32.cmake")
        fi
        if [ "$name" = deb ]; then
            # Debian's own compiler and linker flags, hardening included.
            options+=(-DREZ_STATIC=OFF
                -DCMAKE_CXX_FLAGS="$(deb_flags CPPFLAGS) $(deb_flags CXXFLAGS)"
                -DCMAKE_EXE_LINKER_FLAGS="$(deb_flags LDFLAGS)")
        fi
        configure "$build" "${options[@]}"
        cmake --build "$build" --parallel "$REZ_JOBS"
        # Packed in the build folder; only the packages themselves go to dist/.
        (cd "$build" && cpack -G "$generator" -D CPACK_OUTPUT_FILE_PREFIX="$dist" < /dev/null)
    done
}

dist="$REZ_ROOT/dist"
make_packages "$dist"
echo
ls -l "$dist"

[ "$check" = yes ] || exit 0

# One prefix: the 32-bit loader runs in the 64-bit prefix, as on 64-bit Windows.
start_wine "$REZ_ROOT/build-package/wineprefix"
wine32=(--wine32 "$REZ_WINE32")
if ! runs_32bit_programs; then
    say_32bit_not_run "The win32 zip's program"
    wine32=()
fi
python3 "$REZ_ROOT/scripts/check_packages.py" "$dist" --wine "$REZ_WINE64" "${wine32[@]}"
echo "lintian:"
lintian --fail-on error,warning "$dist"/*.deb

echo "The packages again, from fresh build folders:"
again="$REZ_ROOT/build-package/again"
rm -rf "$REZ_ROOT"/build-package/{linux,deb,win64,win32}
make_packages "$again"
different=no
for package in "$dist"/*; do
    if ! cmp "$package" "$again/$(basename "$package")"; then
        different=yes
    fi
done
if [ "$different" = yes ]; then
    echo "The packages made twice from the same commit differ." >&2
    exit 1
fi
echo "Made twice, the packages are the same bytes."
