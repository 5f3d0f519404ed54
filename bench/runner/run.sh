#!/usr/bin/env bash
# Prints the runner benchmark's figures; the tool that prints without a line end runs in a process of its own, so
# that its peak memory is its own.
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/common/build.sh bench_runner
"$bin/bench_runner"
"$bin/bench_runner" no-line-end
