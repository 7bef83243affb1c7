# shellcheck shell=bash
# Shared by the measurement scripts of bench/ (sourced, not run): build folder, test media,
# the RTSP test server and the command lines of the receiving clients.
#   BUILD_DIR  build folder (default: build, below the repository)
#   REBUILD=1  build velmora-receive and the plug-in even when they exist
#   RECEIVE_ARGS  extra arguments for velmora-receive (e.g. "--set RtspReceiveDataTimeout=5000")
#   SCRATCH_DIR   where the received streams are written while they are checked (default: a
#                 folder in /dev/shm, removed at the end: at these rates a disk's write-back
#                 would stall the clients and measure the disk instead)

BENCH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(cd "$BENCH_DIR/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR=$ROOT/$BUILD_DIR ;; esac
PYTHON=/usr/bin/python3 # Debian's: the GStreamer bindings are installed for it
RECEIVE=$BUILD_DIR/bin/velmora-receive
MEDIA_DIR=${MEDIA_DIR:-$BUILD_DIR/bench-media}
read -r -a RECEIVE_EXTRA <<<"${RECEIVE_ARGS:-}"

SERVER_PID=""
SERVER_URL=""
MEDIA="" # set by make_media

note() { printf '%s\n' "$*" >&2; }
die() { note "$(basename "$0"): $*"; exit 1; }

is_number() { [[ $1 =~ ^[0-9]+([.][0-9]+)?$ ]] && awk -v v="$1" 'BEGIN { exit !(v > 0) }'; }
is_count() { [[ $1 =~ ^[0-9]+$ ]] && [ "$1" -gt 0 ]; }

check_tools() {
  command -v ffmpeg >/dev/null || die "ffmpeg is needed to make the test media (bash scripts/packages.sh endtoend installs it)"
  "$PYTHON" -c 'import gi; gi.require_version("GstRtspServer", "1.0"); from gi.repository import GstRtspServer' 2>/dev/null ||
    die "$PYTHON lacks GStreamer's RTSP server bindings (bash scripts/packages.sh endtoend installs them)"
}

# Builds velmora-receive and the plug-in when they are missing (or REBUILD=1). A failed build
# leaves velmora-receive out of the runs instead of ending them.
ensure_receiver() {
  if [ -x "$RECEIVE" ] && [ -f "$BUILD_DIR/lib/Velmora_Protocol_Rtsp.so" ] && [ "${REBUILD:-0}" != 1 ]; then
    return 0
  fi
  note "== building velmora-receive in $BUILD_DIR"
  if [ ! -f "$BUILD_DIR/build.ninja" ]; then
    cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja >/dev/null || return 1
  fi
  cmake --build "$BUILD_DIR" --target velmora-receive Velmora_Protocol_Rtsp >&2 || return 1
  [ -x "$RECEIVE" ]
}

# have_client NAME: whether that client can run here.
have_client() {
  case "$1" in
    velmora) [ -x "$RECEIVE" ] ;;
    ffmpeg) command -v ffmpeg >/dev/null ;;
    gstreamer) command -v gst-launch-1.0 >/dev/null && gst-inspect-1.0 rtspsrc >/dev/null 2>&1 &&
      gst-inspect-1.0 rtpmp2tdepay >/dev/null 2>&1 ;;
    *) return 1 ;;
  esac
}

# client_command NAME TRANSPORT URL OUTPUT WORKDIR: sets CLIENT_CMD (an array) and
# CLIENT_COUNT_LOG (a regex for the packets the client reports lost in its log, or empty).
# TRANSPORT is tcp (RTP interleaved on the RTSP connection) or udp.
client_command() {
  local name=$1 transport=$2 url=$3 output=$4 work=$5
  CLIENT_COUNT_LOG=""
  case "$name" in
    velmora)
      local kind=interleaved
      [ "$transport" = udp ] && kind=udp
      CLIENT_CMD=("$RECEIVE" -q --transport "$kind" -o "$output" --stats "$work/stats.json"
        --log-dir "$work/velmora-log" "${RECEIVE_EXTRA[@]}" "$url") ;;
    ffmpeg)
      CLIENT_CMD=(ffmpeg -hide_banner -nostdin -nostats -loglevel warning -rtsp_transport "$transport"
        -i "$url" -map 0 -c copy -f mpegts -y "$output")
      CLIENT_COUNT_LOG='RTP: missed ([0-9]+) packets' ;;
    gstreamer)
      CLIENT_CMD=(gst-launch-1.0 -e -q rtspsrc "location=$url" "protocols=$transport" latency=200
        '!' rtpmp2tdepay '!' filesink "location=$output") ;;
    *) die "unknown client '$name' (velmora, ffmpeg, gstreamer)" ;;
  esac
}

# make_media RATE SECONDS: sets MEDIA to the path of a cached 1080p H.264 MPEG-TS of at least that
# length whose mux rate is RATE Mbit/s, constant (null packets pad it), made once with ffmpeg.
# Beside it, FILE.json holds its check and the size factor of an ffmpeg re-mux of it (ffmpeg
# drops the padding when it copies a stream into a new transport stream).
make_media() {
  local rate=$1 seconds=$2 best="" best_length=0 length path
  mkdir -p "$MEDIA_DIR"
  for path in "$MEDIA_DIR"/h264-1080p-"$rate"M-*s.ts; do
    [ -f "$path" ] && [ -f "$path.json" ] || continue
    length=${path##*M-}
    length=${length%s.ts}
    if [[ $length =~ ^[0-9]+$ ]] && [ "$length" -ge "$seconds" ]; then
      if [ -z "$best" ] || [ "$length" -lt "$best_length" ]; then best=$path best_length=$length; fi
    fi
  done
  if [ -n "$best" ]; then
    MEDIA=$best
    return 0
  fi
  path=$MEDIA_DIR/h264-1080p-${rate}M-${seconds}s.ts
  local video buffer part=$path.part.$$
  video=$(awk -v r="$rate" 'BEGIN { printf "%dk", r * 900 }')   # 90 % of the mux rate
  buffer=$(awk -v r="$rate" 'BEGIN { printf "%dk", r * 100 }')  # 0.1 s of it
  note "== making $path (once)"
  MEDIA_PART=$part
  ffmpeg -hide_banner -nostdin -nostats -loglevel error -y \
    -f lavfi -i "testsrc2=size=1920x1080:rate=30" -t "$seconds" \
    -c:v libx264 -preset ultrafast -tune zerolatency -g 30 -pix_fmt yuv420p \
    -b:v "$video" -minrate "$video" -maxrate "$video" -bufsize "$buffer" -x264-params nal-hrd=cbr \
    -muxrate "${rate}M" -f mpegts "$part" || { rm -f "$part"; die "ffmpeg could not make $path"; }
  local remuxed check
  remuxed=$(ffmpeg -hide_banner -nostdin -nostats -loglevel error -i "$part" -map 0 -c copy -f mpegts - | wc -c)
  check=$("$PYTHON" "$BENCH_DIR/tscheck.py" --max-gaps 5 "$part")
  printf '{"rate_mbit": %s, "seconds": %s, "ffmpeg_remux_factor": %s, "check": %s}\n' \
    "$rate" "$seconds" "$(awk -v a="$remuxed" -v b="$(stat -c %s "$part")" 'BEGIN { printf "%.6f", a / b }')" \
    "$check" >"$path.json"
  mv "$part" "$path"
  MEDIA_PART=""
  MEDIA=$path
}

# What the server's command runs under (empty: as it is; e.g. "ip netns exec NAME").
SERVER_LAUNCH=()

# start_server LOG ARGS...: starts tools/rtsp-test-server.py (on 127.0.0.1 unless ARGS give an
# --address) under SERVER_LAUNCH in a process group of its own, each line of its output stamped
# with the wall time, and waits for its URL (SERVER_URL). One server at a time.
start_server() {
  local log=$1
  shift
  : >"$log"
  setsid "${SERVER_LAUNCH[@]}" bash -c '"$@" 2>&1 | while IFS= read -r line; do printf "%s %s\n" "$EPOCHREALTIME" "$line"; done' \
    server "$PYTHON" -u "$ROOT/tools/rtsp-test-server.py" --port 0 "$@" >"$log" 2>&1 &
  SERVER_PID=$!
  SERVER_URL=""
  local _
  for _ in $(seq 100); do
    SERVER_URL=$(sed -n 's/^[0-9.]* READY //p' "$log" | head -n 1)
    [ -n "$SERVER_URL" ] && return 0
    kill -0 "$SERVER_PID" 2>/dev/null || break
    sleep 0.1
  done
  note "the RTSP test server did not start:"
  cat "$log" >&2
  stop_server
  return 1
}

stop_server() {
  [ -n "$SERVER_PID" ] || return 0
  kill -TERM -- "-$SERVER_PID" 2>/dev/null || true
  local _
  for _ in $(seq 50); do
    kill -0 -- "-$SERVER_PID" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL -- "-$SERVER_PID" 2>/dev/null || true
  wait "$SERVER_PID" 2>/dev/null || true
  SERVER_PID=""
}

SCRATCH_MADE=""
RUNNER_PID=""
MEDIA_PART=""

bench_cleanup() {
  [ -z "$MEDIA_PART" ] || rm -f -- "$MEDIA_PART"
  if [ -n "$RUNNER_PID" ]; then
    kill -TERM "$RUNNER_PID" 2>/dev/null || true
    wait "$RUNNER_PID" 2>/dev/null || true
    RUNNER_PID=""
  fi
  stop_server
  if [ -n "$SCRATCH_MADE" ]; then
    rm -rf -- "$SCRATCH_MADE"
    SCRATCH_MADE=""
  fi
}

bench_traps() {
  trap bench_cleanup EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  if [ -z "${SCRATCH_DIR:-}" ]; then
    if [ -d /dev/shm ] && [ -w /dev/shm ]; then
      SCRATCH_DIR=$(mktemp -d /dev/shm/velmora-bench.XXXXXX)
    else
      SCRATCH_DIR=$(mktemp -d "$BUILD_DIR/bench-scratch.XXXXXX")
    fi
    SCRATCH_MADE=$SCRATCH_DIR
  fi
  mkdir -p "$SCRATCH_DIR"
}

# need_scratch BYTES: fails when the scratch folder has less room than that.
need_scratch() {
  local free
  free=$(df -Pk "$SCRATCH_DIR" | awk 'NR == 2 { print $4 * 1024 }')
  awk -v f="$free" -v n="$1" 'BEGIN { exit !(f >= n) }' ||
    die "$SCRATCH_DIR has $((free / 1048576)) MiB free, the run needs about $(($1 / 1048576)) MiB (set SCRATCH_DIR)"
}

# run_client NAME TRANSPORT SECONDS WORKDIR KEEP [runclient options...]: runs one client
# against SERVER_URL; its log, timeline and result.json go to WORKDIR, the stream it writes to
# the scratch folder, checked (runclient's --check-ts) and then deleted, or moved to
# WORKDIR/output.ts when KEEP is 1.
run_client() {
  local name=$1 transport=$2 seconds=$3 work=$4 keep=$5
  shift 5
  mkdir -p "$work"
  local output
  output=$SCRATCH_DIR/$(basename "$work").ts
  client_command "$name" "$transport" "$SERVER_URL" "$output" "$work"
  local count=()
  [ -n "$CLIENT_COUNT_LOG" ] && count=(--count-log "$CLIENT_COUNT_LOG")
  local status=0
  # In the background, so that a signal to this script is handled at once (the trap stops the
  # runner, which stops the client).
  "$PYTHON" "$BENCH_DIR/runclient.py" --window "$seconds" --output "$output" \
    --result "$work/result.json" --log "$work/client.log" --timeline "$work/timeline.txt" \
    --label "client=$name" --label "transport=$transport" "${count[@]}" "$@" -- "${CLIENT_CMD[@]}" &
  RUNNER_PID=$!
  wait "$RUNNER_PID" || status=$?
  RUNNER_PID=""
  if [ -f "$output" ]; then
    if [ "$keep" = 1 ]; then mv -f "$output" "$work/output.ts"; else rm -f "$output"; fi
  fi
  return "$status"
}
