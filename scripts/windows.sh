#!/usr/bin/env bash
# Cross-builds the Windows executables with MinGW-w64: 64-bit in build-win64/,
# 32-bit in build-win32/. With --test, also runs each build's whole test suite
# under Wine, each with its loader and prefix: the 32-bit one's includes the
# big_archive test, about 3 GiB packed, listed and extracted (REZ_BIG_TEST_SIZE
# =30MiB for a quick run; it needs twice that much free disk plus 2 GiB, or it
# is skipped). Where the kernel runs no 32-bit programs, the 32-bit build is
# still made and checked, and one line says its suite was not run.
#   scripts/windows.sh [--test]      (REZ_WERROR=ON: warnings as errors)
set -euo pipefail
source "$(dirname "$0")/prerequisites.sh"

run_tests=no
[ "${1:-}" = --test ] && run_tests=yes

want_tool python3 python3
want_generator
want_mingw_tools
want_file "$REZ_GTEST_SOURCE/CMakeLists.txt" googletest "GoogleTest sources"
if [ "$run_tests" = yes ]; then
    want_wine
    want_wine32
fi
install_missing

for flavour in x86_64:win64 i686:win32; do
    arch=${flavour%%:*}
    build="$REZ_ROOT/build-${flavour##*:}"
    configure "$build" -DCMAKE_BUILD_TYPE=Release -DREZ_WERROR="${REZ_WERROR:-OFF}" \
        -DREZ_BIG_TEST_SIZE="${REZ_BIG_TEST_SIZE:-3GiB}" \
        -DCMAKE_TOOLCHAIN_FILE="$REZ_ROOT/cmake/toolchain-$arch-w64-mingw32.cmake"
    cmake --build "$build" --parallel "$REZ_JOBS"
    echo "Built $build/rezpatcher.exe"
done

# Without the flag the 32-bit build has 2 GiB of address space, not 4.
if ! i686-w64-mingw32-objdump -p "$REZ_ROOT/build-win32/rezpatcher.exe" | grep "large address aware" > /dev/null; then
    echo "build-win32/rezpatcher.exe is not linked large-address-aware" >&2
    exit 1
fi

[ "$run_tests" = yes ] || exit 0

for flavour in win64:"$REZ_WINE64" win32:"$REZ_WINE32"; do
    build="$REZ_ROOT/build-${flavour%%:*}"
    if [ "${flavour%%:*}" = win32 ] && ! runs_32bit_programs; then
        say_32bit_not_run "32-bit Windows suite"
        continue
    fi
    echo "Tests of $build under ${flavour#*:}"
    start_wine "$build/wineprefix" "${flavour#*:}"
    (cd "$build" && ctest --output-on-failure --parallel "$REZ_JOBS" < /dev/null)
done
