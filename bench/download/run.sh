#!/usr/bin/env bash
# Downloads a 256 MiB package from nginx on loopback, once with HttpClientDownloadWithProgress (bench_download,
# which also takes the SHA-256 of every block it writes) and once with curl -o, and prints the throughput ratio and
# the download's peak memory above its idle size.
# Goals: a ratio of at least 0.8 of curl, and less than 16 MiB above idle.
# Usage: bench/download/run.sh [build folder]   (default: build; configured and built when needed)
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${1:-build}
rounds=3
size_mib=256

if [ ! -x "$build/bin/bench_download" ]; then
    if [ ! -f "$build/CMakeCache.txt" ]; then
        cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    fi
    cmake --build "$build" --target bench_download >/dev/null
fi
bench="$PWD/$build/bin/bench_download"

work=$(mktemp -d)
nginx_pid=""
cleanup() {
    if [ -n "$nginx_pid" ] && kill -0 "$nginx_pid" 2>/dev/null; then
        kill "$nginx_pid"
        # nginx removes its pid file when its master has ended.
        for _ in $(seq 50); do
            [ -e "$work/nginx.pid" ] || break
            sleep 0.1
        done
    fi
    rm -rf "$work"
}
trap cleanup EXIT

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir -p "$work/www" "$work/logs" "$work/temp"
# Started as root, nginx serves through unprivileged workers, which must be able to read the files.
chmod 755 "$work" "$work/www"
cat >"$work/nginx.conf" <<CONF
daemon on;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/logs/error.log warn;
events { worker_connections 64; }
http {
    access_log off;
    sendfile on;
    client_body_temp_path $work/temp/body;
    proxy_temp_path $work/temp/proxy;
    fastcgi_temp_path $work/temp/fastcgi;
    uwsgi_temp_path $work/temp/uwsgi;
    scgi_temp_path $work/temp/scgi;
    types { application/zip zip; }
    server {
        listen 127.0.0.1:$port;
        root $work/www;
    }
}
CONF

head -c $((size_mib * 1024 * 1024)) /dev/urandom >"$work/www/package.zip"
/usr/sbin/nginx -p "$work" -e "$work/logs/error.log" -c "$work/nginx.conf"
for _ in $(seq 50); do
    [ -s "$work/nginx.pid" ] && break
    sleep 0.1
done
nginx_pid=$(cat "$work/nginx.pid")
url="http://127.0.0.1:$port/package.zip"

best_orba=0
best_curl=0
peak_kib=0
for round in $(seq "$rounds"); do
    line=$("$bench" "$url" "$work/orba.zip")
    cmp -s "$work/www/package.zip" "$work/orba.zip" || { echo "round $round: downloaded file differs" >&2; exit 1; }
    bytes=$(sed -E 's/.*bytes=([0-9]+).*/\1/' <<<"$line")
    seconds=$(sed -E 's/.*seconds=([0-9.]+).*/\1/' <<<"$line")
    idle=$(sed -E 's/.*idle_hwm_kib=([0-9]+).*/\1/' <<<"$line")
    peak=$(sed -E 's/.*peak_hwm_kib=([0-9]+).*/\1/' <<<"$line")
    orba=$(python3 -c "print($bytes / $seconds)")
    above=$((peak - idle))
    rm -f "$work/orba.zip"

    curl_speed=$(curl -s -o "$work/curl.zip" -w '%{speed_download}' "$url")
    rm -f "$work/curl.zip"

    printf 'round %d: HttpClientDownloadWithProgress %.1f MiB/s, curl %.1f MiB/s, peak memory above idle %d KiB\n' \
        "$round" "$(python3 -c "print($orba / 1048576)")" "$(python3 -c "print($curl_speed / 1048576)")" "$above"
    best_orba=$(python3 -c "print(max($best_orba, $orba))")
    best_curl=$(python3 -c "print(max($best_curl, $curl_speed))")
    [ "$above" -gt "$peak_kib" ] && peak_kib=$above
done

python3 - "$best_orba" "$best_curl" "$peak_kib" <<'PY'
import sys
orba, curl, peak_kib = float(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3])
ratio = orba / curl
print(f"throughput (best of rounds): HttpClientDownloadWithProgress {orba / 1048576:.1f} MiB/s, "
      f"curl {curl / 1048576:.1f} MiB/s")
print(f"throughput ratio: {ratio:.2f} (goal: at least 0.80) {'ok' if ratio >= 0.8 else 'BELOW GOAL'}")
print(f"peak memory above idle: {peak_kib / 1024:.1f} MiB (goal: under 16 MiB) {'ok' if peak_kib < 16 * 1024 else 'ABOVE GOAL'}")
PY
