#!/usr/bin/env bash
# Cross-builds a static 32-bit Linux executable into build-linux32/. With
# --test, also runs the whole test suite under user-mode emulation
# (qemu-i386), the big_archive test included: about 3 GiB packed, listed and
# extracted in 2 GiB of address space (REZ_BIG_TEST_SIZE=30MiB for a quick
# run; it needs twice that much free disk plus 2 GiB, or it is skipped).
#   scripts/linux32.sh [--test]      (REZ_WERROR=ON: warnings as errors)
set -euo pipefail
source "$(dirname "$0")/prerequisites.sh"

run_tests=no
[ "${1:-}" = --test ] && run_tests=yes

want_tool cmake cmake
want_tool python3 python3
if ! command -v ninja > /dev/null 2>&1 && ! command -v make > /dev/null 2>&1; then
    REZ_MISSING_PACKAGES+=(ninja-build)
    REZ_MISSING_WHAT+=("make or ninja")
fi
want_tool i686-linux-gnu-g++ g++-i686-linux-gnu
want_file /usr/i686-linux-gnu/lib/libc.a libc6-dev-i386-cross "32-bit C library (static)"
want_file /usr/src/googletest/CMakeLists.txt googletest "GoogleTest sources"
if [ "$run_tests" = yes ]; then
    want_tool qemu-i386 qemu-user
fi
install_missing

build="$REZ_ROOT/build-linux32"
configure "$build" -DCMAKE_BUILD_TYPE=Release -DREZ_WERROR="${REZ_WERROR:-OFF}" \
    -DREZ_BIG_TEST_SIZE="${REZ_BIG_TEST_SIZE:-3GiB}" \
    -DCMAKE_TOOLCHAIN_FILE="$REZ_ROOT/cmake/toolchain-i686-linux-gnu.cmake"
cmake --build "$build" --parallel "$REZ_JOBS"
echo "Built $build/rezpatcher"

[ "$run_tests" = yes ] || exit 0
(cd "$build" && ctest --output-on-failure --parallel "$REZ_JOBS" < /dev/null)
