#!/usr/bin/env bash
# Builds the idle benchmark when needed (optimised, in build-bench) and prints its figures in one go: first under
# umockdev with one simulated headset (the time from plugging it into the testbed to its "connected" status, then the
# window at rest), then on this machine's own devices without umockdev (the window at rest). At rest: the window's
# CPU time (its own and that of the watch runs it starts) over 60 s, its resident memory, and one watch run's CPU
# against a bare posix_spawn of an empty program from the same process. Other work on the machine shows in the
# figures, so each part prints the load average at its start and end.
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
echo "== under umockdev, one headset"
HOME=$home PATH=$bin:$PATH QT_QPA_PLATFORM=offscreen umockdev-wrapper "$bin/bench_idle" "$@"
echo "== without umockdev, on this machine's own devices"
HOME=$home PATH=$bin:$PATH QT_QPA_PLATFORM=offscreen "$bin/bench_idle" --plain "$@"
