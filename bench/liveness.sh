#!/usr/bin/env bash
# Liveness: one receiver pulls a live MPEG-TS stream from GStreamer's RTSP server on 127.0.0.1
# over UDP for longer than the server's session timeout, and the received stream shows whether
# it went on without a gap: TS continuity counters continuous throughout, the bytes, each gap
# with its time, stalls of the output, and the keep-alive requests the server saw. Figures, not
# a test.
set -euo pipefail

usage() {
  cat <<'EOF'
Usage: bench/liveness.sh [options]

Options:
  --seconds N            length of the run (default: 150)
  --session-timeout S    the server's session timeout in seconds (default: the server's, 60)
  --client NAME          velmora (default), ffmpeg or gstreamer
  --launch LINE          GStreamer launch line of the live media (its payloader named pay0);
                         default: the server's live H.264 test picture, about 1 Mbit/s
  --keep                 keep the received stream
  -h, --help             this text

Results go to BUILD_DIR/bench-liveness/<time>/ (OUT_DIR overrides it). Environment: BUILD_DIR
(default: build), REBUILD=1, RECEIVE_ARGS, SCRATCH_DIR as for bench/compare.sh.
EOF
}

seconds=150
session_timeout=""
client=velmora
launch=""
keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) [ $# -ge 2 ] || { usage >&2; exit 1; }; seconds=$2; shift 2 ;;
    --session-timeout) [ $# -ge 2 ] || { usage >&2; exit 1; }; session_timeout=$2; shift 2 ;;
    --client) [ $# -ge 2 ] || { usage >&2; exit 1; }; client=$2; shift 2 ;;
    --launch) [ $# -ge 2 ] || { usage >&2; exit 1; }; launch=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    -h | --help) usage; exit 0 ;;
    *) echo "unknown argument: $1" >&2; usage >&2; exit 1 ;;
  esac
done

source "$(dirname "$0")/common.sh"

is_number "$seconds" || die "--seconds wants a positive number, not '$seconds'"
awk -v s="$seconds" 'BEGIN { exit !(s <= 7200) }' || die "--seconds is at most 7200"
if [ -n "$session_timeout" ]; then
  is_count "$session_timeout" || die "--session-timeout wants a whole number of seconds, not '$session_timeout'"
fi
case "$client" in velmora | ffmpeg | gstreamer) ;; *) die "unknown client '$client'" ;; esac

check_tools
bench_traps
if [ "$client" = velmora ]; then
  ensure_receiver || die "velmora-receive could not be built"
fi
have_client "$client" || die "$client is not available here"

out_dir=${OUT_DIR:-$BUILD_DIR/bench-liveness/$(date +%Y%m%d-%H%M%S)}
work=$out_dir/udp-$client
mkdir -p "$work"
server_args=(--transports udp)
[ -n "$session_timeout" ] && server_args+=(--session-timeout "$session_timeout")
[ -n "$launch" ] && server_args+=(--launch "$launch")

note "== liveness: $client over UDP for $seconds s, server session timeout ${session_timeout:-default}; results in $work"
start_server "$work/server.log" "${server_args[@]}" || die "no server"
check=(--check-ts)
[ "$client" = ffmpeg ] && check=() # ffmpeg re-muxes: its counters say nothing of the network
run_client "$client" udp "$seconds" "$work" "$keep" "${check[@]}" --samples "$work/samples.csv" --poll 0.1 ||
  note "   the run failed"
stop_server
[ -f "$work/result.json" ] || die "the run produced no result"

echo
echo "Liveness on 127.0.0.1: GStreamer's RTSP server, live MPEG-TS over UDP, ${seconds} s," \
  "session timeout ${session_timeout:-60 (server default)}"
echo "$(nproc) cores; load average at the end $(cut -d' ' -f1-3 /proc/loadavg)"
echo
"$PYTHON" "$BENCH_DIR/report.py" liveness "$work/result.json"
