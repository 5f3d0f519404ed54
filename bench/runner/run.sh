#!/usr/bin/env bash
# Builds the runner benchmark when needed (optimised, in build-bench) and prints its figures; the tool that prints
# without a line end runs in a process of its own, so that its peak memory is its own.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${ORBA_BENCH_BUILD:-build-bench}
if [ ! -f "$build/build.ninja" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target bench_runner >/dev/null
"$build/bin/bench_runner"
"$build/bin/bench_runner" no-line-end
