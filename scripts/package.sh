#!/usr/bin/env bash
# Builds the release packages into dist/: rezpatcher-<version>-win64.zip and
# -win32.zip from the two Windows cross builds, and the Linux tar.gz and .deb
# from a native build. Each is a Release build of the tool alone, in its own
# folder under build-package/. With --check, also checks what each package
# holds and runs the packed programs (the 64-bit Windows one under Wine).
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
    want_wine
fi
install_missing

dist="$REZ_ROOT/dist"
rm -rf "$dist"
mkdir -p "$dist"
for flavour in linux: win64:x86_64 win32:i686; do
    arch=${flavour#*:}
    build="$REZ_ROOT/build-package/${flavour%%:*}"
    options=(-DCMAKE_BUILD_TYPE=Release -DREZ_BUILD_TESTS=OFF)
    if [ -n "$arch" ]; then
        options+=(-DCMAKE_TOOLCHAIN_FILE="$REZ_ROOT/cmake/toolchain-$arch-w64-mingw32.cmake")
    fi
    configure "$build" "${options[@]}"
    cmake --build "$build" --parallel "$REZ_JOBS"
    # Packed in the build folder; only the packages themselves go to dist/.
    (cd "$build" && cpack -D CPACK_OUTPUT_FILE_PREFIX="$dist" < /dev/null)
done
echo
ls -l "$dist"

[ "$check" = yes ] || exit 0

start_wine "$REZ_ROOT/build-package/wineprefix"
python3 "$REZ_ROOT/scripts/check_packages.py" "$dist" --wine "$REZ_WINE64"
