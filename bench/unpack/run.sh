#!/usr/bin/env bash
# Unpacks an update package of 100 MiB in 2,000 entries, once with DeviceUpdater::update_Extract (bench_unpack, which
# checks every entry's size and CRC-32 as it copies it) and once with unzip -q, and prints both times, their ratio
# and the unpacking's peak memory above its idle size.
# Goals: at most 1.2 times unzip's time, and less than 16 MiB above idle.
# Usage: bench/unpack/run.sh [build folder]   (default: build; configured and built when needed)
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${1:-build}
rounds=3

if [ ! -x "$build/bin/bench_unpack" ]; then
    if [ ! -f "$build/CMakeCache.txt" ]; then
        cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    fi
    cmake --build "$build" --target bench_unpack >/dev/null
fi
bench="$PWD/$build/bin/bench_unpack"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/tmp" "$work/unzip"

# The package: a firmware folder with its version file, a 4 MiB image, the defaults and 1,997 voice prompts in 20
# folders, 100 MiB in all; every other prompt is random (stored as it is), the rest compresses like text.
python3 - "$work/package" <<'PY'
import os, random, sys
root = os.path.join(sys.argv[1], "firmware-1.2.2.0")
total = 100 * 1024 * 1024
image = 4 * 1024 * 1024
prompts = 1997
os.makedirs(os.path.join(root, "content", "setting"))
with open(os.path.join(root, "fwversion"), "w") as f:
    f.write("01020200\n")
with open(os.path.join(root, "content", "setting", "defaults.xml"), "w") as f:
    f.write("<defaults/>\n")
with open(os.path.join(root, "firmware.kvximg"), "wb") as f:
    f.write(b"v1.2.2.0\n" + os.urandom(image - 9))
rest = total - image - 9 - 12
words = [bytes(random.choice(b"abcdefghijklmnop") for _ in range(random.randint(2, 9))) for _ in range(400)]
for i in range(prompts):
    folder = os.path.join(root, "content", "prompts", "lang%02d" % (i % 20))
    os.makedirs(folder, exist_ok=True)
    size = rest // prompts + (1 if i < rest % prompts else 0)
    if i % 2:
        data = os.urandom(size)
    else:
        text = bytearray()
        while len(text) < size:
            text += b" ".join(random.choices(words, k=64)) + b"\n"
        data = bytes(text[:size])
    with open(os.path.join(folder, "%04d.wav" % i), "wb") as f:
        f.write(data)
PY
(cd "$work/package" && zip -q -r -D "$work/update.zip" firmware-1.2.2.0)
entries=$(unzip -Z1 "$work/update.zip" | wc -l)
bytes=$(find "$work/package" -type f -printf "%s\n" | awk "{ s += \$1 } END { print s }")
printf 'package: %d entries, %.1f MiB unpacked, %.1f MiB packed\n' "$entries" \
    "$(python3 -c "print($bytes / 1048576)")" "$(python3 -c "print($(stat -c %s "$work/update.zip") / 1048576)")"

# Wall time of a whole process, in seconds.
timed() {
    python3 -c 'import subprocess, sys, time
start = time.perf_counter()
subprocess.run(sys.argv[1:], check=True, stdout=subprocess.DEVNULL if sys.argv[1].endswith("unzip") else None)
print("%.4f" % (time.perf_counter() - start), file=sys.stderr)' "$@"
}

best_orba=999
best_inner=999
best_unzip=999
peak_kib=0
for round in $(seq "$rounds"); do
    line=$( { HOME="$work/home" TMPDIR="$work/tmp" timed "$bench" "$work/update.zip" "$work/root" ; } 2>"$work/orba.time")
    orba=$(cat "$work/orba.time")
    inner=$(sed -E 's/.*seconds=([0-9.]+).*/\1/' <<<"$line")
    idle=$(sed -E 's/.*idle_hwm_kib=([0-9]+).*/\1/' <<<"$line")
    peak=$(sed -E 's/.*peak_hwm_kib=([0-9]+).*/\1/' <<<"$line")
    root=$(sed -E 's/.*root=(.*)$/\1/' <<<"$line")
    above=$((peak - idle))

    rm -rf "$work/unzip" && mkdir "$work/unzip"
    unzip_time=$( { timed /usr/bin/unzip -q "$work/update.zip" -d "$work/unzip" ; } 2>&1)
    if [ "$round" -eq 1 ]; then
        diff -r "$root" "$work/unzip" >/dev/null || { echo "unpacked trees differ" >&2; exit 1; }
    fi
    rm -rf "$root"

    printf 'round %d: update_Extract %.3f s (%.3f s inside the process), unzip -q %.3f s, peak memory above idle %d KiB\n' \
        "$round" "$orba" "$inner" "$unzip_time" "$above"
    best_orba=$(python3 -c "print(min($best_orba, $orba))")
    best_inner=$(python3 -c "print(min($best_inner, $inner))")
    best_unzip=$(python3 -c "print(min($best_unzip, $unzip_time))")
    [ "$above" -gt "$peak_kib" ] && peak_kib=$above
done

python3 - "$best_orba" "$best_inner" "$best_unzip" "$peak_kib" <<'PY'
import sys
orba, inner, unzip, peak_kib = float(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4])
ratio = orba / unzip
print(f"time (best of rounds, whole process): update_Extract {orba:.3f} s ({inner:.3f} s unpacking), unzip -q {unzip:.3f} s")
print(f"time ratio: {ratio:.2f} of unzip (goal: at most 1.20) {'ok' if ratio <= 1.2 else 'ABOVE GOAL'}")
print(f"peak memory above idle: {peak_kib / 1024:.1f} MiB (goal: under 16 MiB) {'ok' if peak_kib < 16 * 1024 else 'ABOVE GOAL'}")
PY
