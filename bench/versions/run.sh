#!/usr/bin/env bash
# Builds the version-list benchmark when needed (optimised, in build-bench) and prints its figures, each endless
# answer in a process of its own so that its peak memory is its own.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${ORBA_BENCH_BUILD:-build-bench}
if [ ! -f "$build/build.ninja" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target bench_versions >/dev/null
"$build/bin/bench_versions" plain
"$build/bin/bench_versions" chunked
"$build/bin/bench_versions" lists
