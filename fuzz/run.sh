#!/usr/bin/env bash
# Builds the fuzz targets (CMake option REZ_FUZZ: clang, libFuzzer, address
# and undefined sanitizers) and runs each in turn: the REZ reader's
# (fuzz_read_rez, seeds in fuzz/corpus/, old crashes in fuzz/regressions/)
# and the folder export's (fuzz_extract_rez, seeds in fuzz/corpus-extract/
# and fuzz/corpus/, old crashes in fuzz/regressions-extract/). Each replays
# its old crashes, then fuzzes for the given number of seconds (default 60).
# Fails on any crash; a new crash is copied into the target's regressions
# folder to commit.
#   fuzz/run.sh [SECONDS]     (REZ_FUZZ_BUILD: build folder, CXX_FUZZ: clang++)
set -euo pipefail
source "$(dirname "$0")/../scripts/prerequisites.sh"

seconds=${1:-60}
here="$REZ_ROOT/fuzz"
build=${REZ_FUZZ_BUILD:-$REZ_ROOT/build-fuzz}
cxx=${CXX_FUZZ:-clang++}

want_generator
want_tool "$cxx" clang
want_file "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" \
    libclang-rt-dev "the libFuzzer runtime"
install_missing

# Debug keeps the assertions; -O1 keeps the fuzzer fast.
configure "$build" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O1 \
    -DREZ_FUZZ=ON -DREZ_BUILD_TESTS=OFF
cmake --build "$build" --parallel "$REZ_JOBS" --target fuzz_read_rez fuzz_extract_rez

# Standard output (the listings and the progress bar) is closed: noise only.
flags="-close_fd_mask=1 -timeout=10 -rss_limit_mb=2048"

# fuzz TARGET REGRESSIONS SEEDS...
fuzz() {
    local name=$1 regressions=$2
    shift 2
    local target="$build/fuzz/$name" work="$build/$name"
    mkdir -p "$work/corpus" "$work/artifacts" "$regressions"
    rm -f "$work"/artifacts/*
    local old
    old=$(find "$regressions" -type f ! -name '.*' ! -name README.md | sort)
    if [ -n "$old" ]; then
        echo "$name: replaying $(echo "$old" | wc -l) regression inputs"
        # shellcheck disable=SC2086
        "$target" $flags $old
    fi
    echo "$name: fuzzing for $seconds seconds"
    local status=0
    # New inputs go into the build folder's corpus; the committed seeds are read only.
    # shellcheck disable=SC2086
    "$target" $flags -max_len=8192 -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$work/artifacts/" "$work/corpus" "$@" || status=$?
    if [ "$status" -ne 0 ]; then
        for artifact in "$work"/artifacts/*; do
            [ -f "$artifact" ] || continue
            cp "$artifact" "$regressions/"
            echo "Kept $(basename "$artifact") in ${regressions#"$REZ_ROOT"/}/: commit it as a regression case"
        done
        return "$status"
    fi
}

fuzz fuzz_read_rez "$here/regressions" "$here/corpus"
fuzz fuzz_extract_rez "$here/regressions-extract" "$here/corpus-extract" "$here/corpus"
