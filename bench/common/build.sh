# Sourced by a benchmark's run.sh from the top folder, with the targets to build: builds them optimised in
# build-bench (or the folder ORBA_BENCH_BUILD names) and sets bin to the folder of the programs.
build=${ORBA_BENCH_BUILD:-build-bench}
if [ ! -f "$build/build.ninja" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target "$@" >/dev/null
bin=$build/bin
