#!/usr/bin/env bash
# Builds the settings-document load benchmark when needed (optimised, in build-bench) and prints its figures.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${ORBA_BENCH_BUILD:-build-bench}
if [ ! -f "$build/build.ninja" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target bench_load >/dev/null
"$build/bin/bench_load"
