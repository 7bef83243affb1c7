#!/usr/bin/env bash
# The main job in one command: installs what is missing, builds, starts a real RTSP server on
# loopback (GStreamer's, serving a live MPEG-TS test stream as RTP payload type 33), pulls 10 s
# with velmora-receive over the default transport order, then 10 s forcing UDP, stops the server;
# then serves a camera-like stream (H.264 video and AAC audio as two tracks) and pulls 10 s of it,
# which the plug-in muxes into one transport stream; and shows what arrived.
#   BUILD_DIR   build folder (default: build)
#   DEMO_DIR    where the received files, the stats and the logs go (default: $BUILD_DIR/demo)
#   SECONDS_PER_PULL  length of each pull (default: 10)
set -euo pipefail
cd "$(dirname "$0")"

BUILD_DIR=${BUILD_DIR:-build}
DEMO_DIR=${DEMO_DIR:-$BUILD_DIR/demo}
SECONDS_PER_PULL=${SECONDS_PER_PULL:-10}
PYTHON=/usr/bin/python3 # Debian's: the GStreamer bindings are installed for it

bash scripts/packages.sh build endtoend

echo "== building"
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja >/dev/null
fi
cmake --build "$BUILD_DIR" --target velmora-receive Velmora_Protocol_Rtsp
RECEIVE="$BUILD_DIR/bin/velmora-receive"

rm -rf "$DEMO_DIR"
mkdir -p "$DEMO_DIR"
SERVER_LOG="$DEMO_DIR/server.log"

# shellcheck source=scripts/rtsp-server.sh
source scripts/rtsp-server.sh
trap stop_rtsp_server EXIT
trap 'exit 130' INT TERM

echo "== starting GStreamer's RTSP server on 127.0.0.1"
start_rtsp_server "$SERVER_LOG" || exit 1
url=$rtsp_server_url
echo "serving $url"

failures=0
pull() {
  local name=$1 title=$2
  shift 2
  echo
  echo "== pulling $SECONDS_PER_PULL s $title"
  local code=0
  "$RECEIVE" -t "$SECONDS_PER_PULL" -o "$DEMO_DIR/$name.ts" --stats "$DEMO_DIR/$name.json" \
    --log-dir "$DEMO_DIR/data" "$@" "$url" || code=$?
  if [ "$code" -ne 0 ]; then
    echo "velmora-receive ended with exit code $code" >&2
    failures=$((failures + 1))
  fi
}

pull default "over the default transport order"
pull udp "forcing UDP" --transport udp

stop_rtsp_server
grep -E '^REQUEST (SETUP|PLAY|TEARDOWN)' "$SERVER_LOG" >"$DEMO_DIR/requests.txt" || true

# A camera-like stream: H.264 video and AAC audio as two tracks of one session.
CAMERA_LAUNCH="( videotestsrc is-live=true pattern=ball ! video/x-raw,width=640,height=360,framerate=25/1 \
! x264enc tune=zerolatency speed-preset=ultrafast key-int-max=50 bitrate=1500 ! rtph264pay name=pay0 pt=96 \
audiotestsrc is-live=true wave=ticks ! audioconvert ! voaacenc ! rtpmp4gpay name=pay1 pt=97 )"
echo
echo "== starting GStreamer's RTSP server with H.264 video and AAC audio as two tracks"
start_rtsp_server "$DEMO_DIR/camera-server.log" --launch "$CAMERA_LAUNCH" || exit 1
url=$rtsp_server_url
echo "serving $url"
pull camera "of H.264 video + AAC audio (two tracks, muxed into one transport stream)"
stop_rtsp_server
grep -E '^REQUEST (SETUP|PLAY|TEARDOWN)' "$DEMO_DIR/camera-server.log" >>"$DEMO_DIR/requests.txt" || true

show() {
  local name=$1
  local file="$DEMO_DIR/$name.ts" stats="$DEMO_DIR/$name.json"
  echo
  echo "== $name: $file"
  if [ -f "$stats" ]; then
    "$PYTHON" -c '
import json, sys
s = json.load(open(sys.argv[1]))
print("  %d bytes in %.1f s, %.2f Mbit/s, %d packets, exit code %d%s" % (
    s["bytes"], s["seconds"], s["mbit_per_s"], s["packets"], s["exit_code"],
    "" if s["error"] is None else ", error: " + s["error"]))
for t in s.get("tracks", []):
    print("  track: %s %s, %s packets, %s units delivered, %s dropped" % (
        t.get("media"), t.get("format"), t.get("packets"), t.get("units_delivered"), t.get("units_dropped")))' "$stats"
  fi
  if [ -s "$file" ]; then
    echo -n "  ffprobe says: "
    ffprobe -v error -print_format json -show_format -show_streams "$file" | "$PYTHON" -c '
import json, sys
probe = json.load(sys.stdin)
form = probe.get("format", {})
parts = ["%s, %.1f s, %.2f Mbit/s" % (form.get("format_name", "?"), float(form.get("duration", 0)),
                                     float(form.get("bit_rate", 0)) / 1e6)]
for stream in probe.get("streams", []):
    text = "%s %s" % (stream.get("codec_type", "?"), stream.get("codec_name", "?"))
    if "width" in stream:
        text += " %dx%d" % (stream["width"], stream["height"])
    parts.append(text)
print("; ".join(parts))' || echo "(ffprobe could not read it)"
  else
    echo "  nothing arrived"
  fi
}

echo
echo "== what the server saw"
sed 's/^/  /' "$DEMO_DIR/requests.txt" || true
show default
show udp
show camera
echo
echo "plug-in log: $DEMO_DIR/data/Team Ferrowen/Ferrowen TV Server/log/Velmora.log"
exit $((failures > 0 ? 1 : 0))
