#!/usr/bin/env bash
# Soak: one receiver pulls a PCR-paced 1080p H.264 MPEG-TS from GStreamer's RTSP server on
# 127.0.0.1 for minutes, over RTP interleaved on the RTSP connection and then over UDP, while
# its resident memory and CPU time are sampled every second into a CSV. Prints bytes received
# versus sent, TS continuity errors, memory at the start and the end, CPU seconds per GB.
# Figures, not a test.
set -euo pipefail

usage() {
  cat <<'EOF'
Usage: bench/soak.sh [options]

Options:
  --minutes N          length of each transport's run (default: 10)
  --rate MBIT          mux rate of the stream in Mbit/s (default: 20)
  --client NAME        velmora (default), ffmpeg or gstreamer
  --transports LIST    comma list of tcp (RTP interleaved), udp (default: tcp,udp)
  --keep               keep the received streams (they are deleted after the check)
  -h, --help           this text

The per-second samples (seconds, VmRSS, VmHWM, user+sys CPU seconds, CPU %, bytes written) go
to BUILD_DIR/bench-soak/<time>/<transport>-<client>/samples.csv (OUT_DIR overrides the folder).
Environment: BUILD_DIR (default: build), REBUILD=1, RECEIVE_ARGS, SCRATCH_DIR, MEDIA_DIR as
for bench/compare.sh. The media (the run's length plus 30 s) is made once with ffmpeg.
EOF
}

minutes=10
rate=20
client=velmora
transports=tcp,udp
keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --minutes) [ $# -ge 2 ] || { usage >&2; exit 1; }; minutes=$2; shift 2 ;;
    --rate) [ $# -ge 2 ] || { usage >&2; exit 1; }; rate=$2; shift 2 ;;
    --client) [ $# -ge 2 ] || { usage >&2; exit 1; }; client=$2; shift 2 ;;
    --transports) [ $# -ge 2 ] || { usage >&2; exit 1; }; transports=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    -h | --help) usage; exit 0 ;;
    *) echo "unknown argument: $1" >&2; usage >&2; exit 1 ;;
  esac
done

source "$(dirname "$0")/common.sh"

is_number "$minutes" || die "--minutes wants a positive number, not '$minutes'"
awk -v m="$minutes" 'BEGIN { exit !(m <= 240) }' || die "--minutes is at most 240"
is_number "$rate" || die "--rate wants a positive number of Mbit/s, not '$rate'"
case "$client" in velmora | ffmpeg | gstreamer) ;; *) die "unknown client '$client'" ;; esac
IFS=, read -r -a transport_list <<<"$transports"
for transport in "${transport_list[@]}"; do
  case "$transport" in tcp | udp) ;; *) die "unknown transport '$transport' (tcp, udp)" ;; esac
done

check_tools
bench_traps
if [ "$client" = velmora ]; then
  ensure_receiver || die "velmora-receive could not be built"
fi
have_client "$client" || die "$client is not available here"

window=$(awk -v m="$minutes" 'BEGIN { printf "%g", m * 60 }')
media_seconds=$(awk -v w="$window" 'BEGIN { printf "%d", int(w + 0.999) + 30 }')
need_scratch "$(awk -v r="$rate" -v w="$window" 'BEGIN { printf "%d", r * 1e6 / 8 * (w + 10) * 1.1 }')"
out_dir=${OUT_DIR:-$BUILD_DIR/bench-soak/$(date +%Y%m%d-%H%M%S)}
mkdir -p "$out_dir"
make_media "$rate" "$media_seconds"
media=$MEDIA

note "== soak: $client, ${minutes} min per transport at ${rate} Mbit/s over ${transports}; results in $out_dir"
load_start=$(cut -d' ' -f1-3 /proc/loadavg)
results=()
for transport in "${transport_list[@]}"; do
  work=$out_dir/$transport-$client
  mkdir -p "$work"
  note "   $transport: running for $window s"
  start_server "$work/server.log" --file "$media" --transports "$transport" || die "no server"
  check=(--check-ts)
  [ "$client" = ffmpeg ] && check=()
  run_client "$client" "$transport" "$window" "$work" "$keep" "${check[@]}" \
    --samples "$work/samples.csv" --poll 0.2 --label "rate=$rate" --label "media=$media" ||
    note "   the run over $transport failed"
  stop_server
  [ -f "$work/result.json" ] && results+=("$work/result.json")
  sleep 1
done

[ ${#results[@]} -gt 0 ] || die "no run produced a result"
echo
echo "Soak on 127.0.0.1: GStreamer's RTSP server, PCR-paced 1080p H.264 MPEG-TS at ${rate} Mbit/s"
echo "$(nproc) cores; load average at the start $load_start, at the end $(cut -d' ' -f1-3 /proc/loadavg)"
echo
"$PYTHON" "$BENCH_DIR/report.py" soak --rate "$rate" "${results[@]}"
