#!/usr/bin/env bash
# Prints the version-list benchmark's figures, each endless answer in a process of its own so that its peak memory
# is its own.
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/common/build.sh bench_versions
for which in plain chunked lists; do
    "$bin/bench_versions" "$which"
done
