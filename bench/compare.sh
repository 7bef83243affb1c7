#!/usr/bin/env bash
# Side by side: velmora-receive, ffmpeg and GStreamer's rtspsrc pull the same 1080p H.264
# MPEG-TS, served by GStreamer's RTSP server on 127.0.0.1 at the pace of its PCR, over RTP
# interleaved on the RTSP connection and over UDP, one client after another for the same
# window, and one table shows what each received and what it cost. Figures, not a test.
set -euo pipefail

usage() {
  cat <<'EOF'
Usage: bench/compare.sh [options] [RATE...]

Pulls a PCR-paced 1080p H.264 transport stream at each RATE (Mbit/s of the mux; default:
80 150 400) with each client over each transport, one run at a time, and prints one table:
client, transport, received Mbit/s, keep-up (received over sent after the first byte), TS
continuity gaps or lost packets, user+sys CPU seconds, peak RSS, and velmora-receive's CPU
over each peer's.

Options:
  -w, --window SECONDS   length of each client's run (default: 20)
  --clients LIST         comma list of velmora, ffmpeg, gstreamer (default: all; a client that
                         is not installed is left out)
  --transports LIST      comma list of tcp (RTP interleaved), udp (default: tcp,udp)
  --settle SECONDS       keep-up and Mbit/s count from this long after the first byte, so
                         that a client's start-up buffer (ffmpeg probes before it writes)
                         does not count as speed (default: 1; 0 counts from the first byte)
  --keep                 keep the received files (they are deleted after the check)
  -h, --help             this text

Environment: BUILD_DIR (default: build), REBUILD=1 to build velmora-receive first,
RECEIVE_ARGS (extra velmora-receive arguments), OUT_DIR for the results and logs (default:
BUILD_DIR/bench-compare/<time>), SCRATCH_DIR for the received streams while they are checked
(default: a folder in /dev/shm, removed at the end), MEDIA_DIR for the test media (made once;
default: BUILD_DIR/bench-media).
EOF
}

window=20
clients=velmora,ffmpeg,gstreamer
transports=tcp,udp
keep=0
settle=1
rates=()
while [ $# -gt 0 ]; do
  case "$1" in
    -w | --window) [ $# -ge 2 ] || { usage >&2; exit 1; }; window=$2; shift 2 ;;
    --clients) [ $# -ge 2 ] || { usage >&2; exit 1; }; clients=$2; shift 2 ;;
    --transports) [ $# -ge 2 ] || { usage >&2; exit 1; }; transports=$2; shift 2 ;;
    --settle) [ $# -ge 2 ] || { usage >&2; exit 1; }; settle=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    -h | --help) usage; exit 0 ;;
    -*) echo "unknown option: $1" >&2; usage >&2; exit 1 ;;
    *) rates+=("$1"); shift ;;
  esac
done
[ ${#rates[@]} -gt 0 ] || rates=(80 150 400)

source "$(dirname "$0")/common.sh"

is_number "$window" || die "--window wants a positive number of seconds, not '$window'"
awk -v w="$window" 'BEGIN { exit !(w <= 600) }' || die "--window is at most 600 s"
[[ $settle =~ ^[0-9]+([.][0-9]+)?$ ]] && awk -v s="$settle" -v w="$window" 'BEGIN { exit !(s < w / 2) }' ||
  die "--settle wants seconds below half the window, not '$settle'"
for rate in "${rates[@]}"; do
  is_number "$rate" || die "a rate is a positive number of Mbit/s, not '$rate'"
done
IFS=, read -r -a client_list <<<"$clients"
IFS=, read -r -a transport_list <<<"$transports"
for client in "${client_list[@]}"; do
  case "$client" in velmora | ffmpeg | gstreamer) ;; *) die "unknown client '$client'" ;; esac
done
for transport in "${transport_list[@]}"; do
  case "$transport" in tcp | udp) ;; *) die "unknown transport '$transport' (tcp, udp)" ;; esac
done

check_tools
bench_traps
if [[ " ${client_list[*]} " == *" velmora "* ]]; then
  ensure_receiver || note "velmora-receive could not be built: its rows are left out"
fi

out_dir=${OUT_DIR:-$BUILD_DIR/bench-compare/$(date +%Y%m%d-%H%M%S)}
mkdir -p "$out_dir"
# The media outlasts the window, whatever the setup takes.
media_seconds=$(awk -v w="$window" 'BEGIN { s = int(w + 0.999) + 10; print (s < 30 ? 30 : s) }')
# The largest stream one run writes, with room to spare.
largest=0
for rate in "${rates[@]}"; do
  largest=$(awk -v r="$rate" -v w="$window" -v l="$largest" 'BEGIN { n = r * 1e6 / 8 * (w + 5) * 1.1; printf "%d", (n > l ? n : l) }')
done
need_scratch "$largest"

note "== compare: rates ${rates[*]} Mbit/s, ${window} s per run, clients ${clients}, transports ${transports}"
note "   results in $out_dir"
load_start=$(cut -d' ' -f1-3 /proc/loadavg)
results=()
for rate in "${rates[@]}"; do
  make_media "$rate" "$media_seconds"
  media=$MEDIA
  for transport in "${transport_list[@]}"; do
    for client in "${client_list[@]}"; do
      if ! have_client "$client"; then
        note "   $client is not available here: left out"
        continue
      fi
      work=$out_dir/${rate}M-$transport-$client
      mkdir -p "$work"
      start_server "$work/server.log" --file "$media" --transports "$transport" || continue
      check=(--check-ts)
      [ "$client" = ffmpeg ] && check=() # ffmpeg re-muxes: its counters say nothing of the network
      run_client "$client" "$transport" "$window" "$work" "$keep" "${check[@]}" \
        --label "rate=$rate" --label "media=$media" --label "settle=$settle" || note "   the run of $client failed"
      stop_server
      if [ -f "$work/result.json" ]; then
        results+=("$work/result.json")
        "$PYTHON" "$BENCH_DIR/report.py" row "$work/result.json" >&2
      fi
      sleep 1 # let the loopback settle between runs
    done
  done
done

[ ${#results[@]} -gt 0 ] || die "no run produced a result"
echo
echo "Side by side on 127.0.0.1: GStreamer's RTSP server, PCR-paced 1080p H.264 MPEG-TS, ${window} s per run"
echo "$(nproc) cores; load average at the start $load_start, at the end $(cut -d' ' -f1-3 /proc/loadavg)"
echo "UDP receive buffers: net.core.rmem_default $(cat /proc/sys/net/core/rmem_default)," \
  "rmem_max $(cat /proc/sys/net/core/rmem_max)"
echo
"$PYTHON" "$BENCH_DIR/report.py" compare "${results[@]}"
