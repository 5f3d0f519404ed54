#!/usr/bin/env bash
# Builds the idle benchmark when needed (optimised, in build-bench) and prints its figures: the time from a headset
# plugged into the umockdev testbed to its "connected" status, and the window's CPU time (its own and that of the
# watch runs it starts) and resident memory over 60 s at rest with the headset connected.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${ORBA_BENCH_BUILD:-build-bench}
if [ ! -f "$build/build.ninja" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target bench_idle >/dev/null
bin=$(cd "$build/bin" && pwd)

home=$(mktemp -d -t orba-bench-idle-XXXXXX)
trap 'rm -rf "$home"' EXIT
HOME=$home PATH=$bin:$PATH QT_QPA_PLATFORM=offscreen umockdev-wrapper "$bin/bench_idle" "$@"
