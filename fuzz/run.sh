#!/usr/bin/env bash
# Builds the REZ reader's fuzz target (CMake option REZ_FUZZ: clang, libFuzzer,
# address and undefined sanitizers), replays every input in fuzz/regressions/,
# then fuzzes for the given number of seconds (default 60) from the seed
# corpus in fuzz/corpus/. Fails on any crash; a new crash is copied into
# fuzz/regressions/ to commit.
#   fuzz/run.sh [SECONDS]     (REZ_FUZZ_BUILD: build folder, CXX_FUZZ: clang++)
set -euo pipefail
source "$(dirname "$0")/../scripts/prerequisites.sh"

seconds=${1:-60}
here="$REZ_ROOT/fuzz"
build=${REZ_FUZZ_BUILD:-$REZ_ROOT/build-fuzz}
cxx=${CXX_FUZZ:-clang++}
target="$build/fuzz/fuzz_read_rez"

want_generator
want_tool "$cxx" clang
want_file "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" \
    libclang-rt-dev "the libFuzzer runtime"
install_missing

mkdir -p "$build/corpus" "$build/artifacts"
rm -f "$build"/artifacts/*
# Debug keeps the assertions; -O1 keeps the fuzzer fast.
configure "$build" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O1 \
    -DREZ_FUZZ=ON -DREZ_BUILD_TESTS=OFF
cmake --build "$build" --parallel "$REZ_JOBS" --target fuzz_read_rez

# Standard output (the listings and the progress bar) is closed: noise only.
flags="-close_fd_mask=1 -timeout=10 -rss_limit_mb=2048"

regressions=$(find "$here/regressions" -type f ! -name '.*' ! -name README.md | sort)
if [ -n "$regressions" ]; then
    echo "Replaying $(echo "$regressions" | wc -l) regression inputs"
    # shellcheck disable=SC2086
    "$target" $flags $regressions
fi

echo "Fuzzing for $seconds seconds"
status=0
# New inputs go into the build folder's corpus; the committed seeds are read only.
# shellcheck disable=SC2086
"$target" $flags -max_len=8192 -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/" "$build/corpus" "$here/corpus" || status=$?
if [ "$status" -ne 0 ]; then
    for artifact in "$build"/artifacts/*; do
        [ -f "$artifact" ] || continue
        cp "$artifact" "$here/regressions/"
        echo "Kept $(basename "$artifact") in fuzz/regressions/: commit it as a regression case"
    done
    exit "$status"
fi
