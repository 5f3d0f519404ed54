#!/usr/bin/env bash
# Builds the attach benchmark and the device simulator when needed (optimised, in build-bench), puts the simulator
# on PATH as the device tool and prints the figures: the wall time from a USB pass with one new port to status 8,
# the bare run times of the same four device-tool commands, one version-list fetch, and the updater's own share.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${ORBA_BENCH_BUILD:-build-bench}
if [ ! -f "$build/build.ninja" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target bench_attach device_simulator >/dev/null
PATH="$PWD/$build/bin:$PATH" "$build/bin/bench_attach"
