#!/usr/bin/env bash
# Many sessions in one process against GStreamer's RTSP server: starts enough server processes
# (tools/rtsp-test-server.py, at most 4 streams each, so that the server is never the limit) on
# 127.0.0.1, each serving a constant-rate MPEG-TS file paced by its PCR, runs bench_ManySessions
# with N sessions spread over them (4 per server), prints its figures and one Markdown table row
# per client, and stops every server it started, also on failure or a signal.
#
#   bench/many-sessions.sh [-n N] [-t tcp|udp] [-s SECONDS] [-r MBIT] [--ffmpeg] [--receive] [-- bench options...]
#
#   -n N        sessions (default 32)
#   -t T        transport: tcp (RTP interleaved on the RTSP connection) or udp (default tcp)
#   -s SECONDS  measuring window (default 20; a warm-up of 3 s comes first)
#   -r MBIT     the stream's rate in Mbit/s (default 8)
#   --ffmpeg    then N ffmpeg processes against the same servers, and the ratio
#   --receive   before that, N velmora-receive processes the same way
#   TABLE=FILE  append the table rows to FILE as well
# Needs ffmpeg (to make the media once) and Debian's python3 with GStreamer's RTSP server bindings
# (bash scripts/packages.sh endtoend installs both).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

COUNT=32
TRANSPORT=tcp
SECONDS_WINDOW=20
RATE=8
FFMPEG=0
RECEIVE_PROCESSES=0
EXTRA=()
while [ $# -gt 0 ]; do
  case "$1" in
    -n) COUNT=$2; shift 2 ;;
    -t) TRANSPORT=$2; shift 2 ;;
    -s) SECONDS_WINDOW=$2; shift 2 ;;
    -r) RATE=$2; shift 2 ;;
    --ffmpeg) FFMPEG=1; shift ;;
    --receive) RECEIVE_PROCESSES=1; shift ;;
    --) shift; EXTRA=("$@"); break ;;
    *) die "unknown argument '$1' (see the head of the script)" ;;
  esac
done
is_count "$COUNT" || die "-n needs a count"
is_number "$SECONDS_WINDOW" || die "-s needs seconds"
case "$TRANSPORT" in tcp | udp) ;; *) die "-t takes tcp or udp" ;; esac
check_tools
BENCH=$BUILD_DIR/bin/bench_ManySessions
if [ ! -x "$BENCH" ] || [ "${REBUILD:-0}" = 1 ]; then
  [ -f "$BUILD_DIR/build.ninja" ] || cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja >/dev/null
  cmake --build "$BUILD_DIR" --target bench_ManySessions Velmora_Protocol_Rtsp >&2
fi

SERVER_PIDS=()
WORK=""
stop_servers() {
  local pid _
  for pid in "${SERVER_PIDS[@]}"; do kill -TERM -- "-$pid" 2>/dev/null || true; done
  for _ in $(seq 50); do
    local alive=0
    for pid in "${SERVER_PIDS[@]}"; do kill -0 -- "-$pid" 2>/dev/null && alive=1; done
    [ "$alive" = 0 ] && break
    sleep 0.1
  done
  for pid in "${SERVER_PIDS[@]}"; do
    kill -KILL -- "-$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  SERVER_PIDS=()
  [ -z "$WORK" ] || rm -rf -- "$WORK"
}
trap stop_servers EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The media lasts the start, the warm-up and the window (each client's own pipeline reads the
# file from its start), with room to spare.
LENGTH=$(awk -v s="$SECONDS_WINDOW" 'BEGIN { printf "%d", s + 40 }')
make_media "$RATE" "$LENGTH"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/velmora-many.XXXXXX")
SERVERS=$(((COUNT + 3) / 4))
note "== $SERVERS GStreamer server(s) for $COUNT $TRANSPORT session(s) of $RATE Mbit/s"
for i in $(seq "$SERVERS"); do
  setsid "$PYTHON" -u "$ROOT/tools/rtsp-test-server.py" --port 0 --file "$MEDIA" >"$WORK/server-$i.log" 2>&1 &
  SERVER_PIDS+=($!)
done
URLS=()
for i in $(seq "$SERVERS"); do
  url=""
  for _ in $(seq 200); do
    url=$(sed -n 's/^READY //p' "$WORK/server-$i.log" | head -n 1)
    [ -n "$url" ] && break
    kill -0 "${SERVER_PIDS[$((i - 1))]}" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$url" ] || { cat "$WORK/server-$i.log" >&2; die "server $i did not start"; }
  for _ in 1 2 3 4; do [ "${#URLS[@]}" -lt "$COUNT" ] && URLS+=("$url"); done
done

FLAGS=(--count "$COUNT" --transport "$TRANSPORT" --seconds "$SECONDS_WINDOW" --warmup 3 --json "$WORK/figures.json")
if [ "$FFMPEG" = 1 ]; then
  FACTOR=$("$PYTHON" -c 'import json, sys; print(json.load(open(sys.argv[1]))["ffmpeg_remux_factor"])' "$MEDIA.json")
  FLAGS+=(--with-ffmpeg --ffmpeg-factor "$FACTOR")
fi
[ "$RECEIVE_PROCESSES" = 1 ] && FLAGS+=(--with-receive)
VELMORA_APPDATA=$WORK/appdata "$BENCH" "${FLAGS[@]}" "${EXTRA[@]}" "${URLS[@]}"

"$PYTHON" - "$WORK/figures.json" "$RATE" <<'EOF' | tee -a "${TABLE:-/dev/null}"
import json, sys
runs = json.load(open(sys.argv[1]))
for r in runs:
    print("| %s | %s | %d | %s | %d/%d | %d | %.1f | %.1f | %.2f | %.0f | %.0f | %d | %d | %.0f | %.2f / %.2f |" % (
        r["client"], r["transport"], r["sessions"], sys.argv[2], r["clean"], r["sessions"], r["continuity_errors"],
        r["cpu_s_per_gb"], r["plugin_cpu_s_per_gb"], r["core_percent_per_stream"], r["wakeups_per_stream_s"],
        r["plugin_wakeups_per_stream_s"], r["threads"], r["descriptors"], r["peak_rss_mb"], r["start_mean_s"], r["start_max_s"]))
byname = {r["client"]: r for r in runs}
if "ffmpeg" in byname and byname["ffmpeg"]["cpu_s_per_gb"] > 0:
    for name in ("velmora", "velmora-receive"):
        if name in byname:
            print("| ratio %s/ffmpeg (CPU per GB) | %.3f |" % (name, byname[name]["cpu_s_per_gb"] / byname["ffmpeg"]["cpu_s_per_gb"]))
EOF
