#!/usr/bin/env bash
# Receiving through a faulty network: GStreamer's RTSP server in one network namespace, the
# clients (velmora-receive, ffmpeg, GStreamer's rtspsrc) in another, joined by a link with
# delay and jitter (vde_switch and wirefilter) and with loss or duplication (nftables). Each
# client pulls the same MPEG-TS over UDP once per fault; the video frames it received are
# compared with the source's (ffmpeg framemd5) and one table shows the frames intact.
# Figures, not a test. Needs root (it makes the namespaces); it sends traffic only between the
# namespaces it makes, and removes them at the end, also on failure or Ctrl-C.
set -euo pipefail

usage() {
  cat <<'EOF'
Usage: bench/netfaults.sh [options]

Makes three network namespaces (server, link, client) and per fault runs each client for the
window, over RTP on UDP, against a PCR-paced 1080p H.264 transport stream. Prints per fault
and client "intact/expected" video frames: frames decoded from what the client wrote whose
framemd5 equals that of a source frame, over the source frames from the first to the last
one found; TS continuity gaps and repeated TS packets follow in brackets.

Faults (default: all, in this order):
  none      the link as it is
  loss      1 % of the UDP datagrams from the server dropped (nftables)
  dup       1 % of the UDP datagrams from the server sent twice (nftables)
  jitter    every frame on the link delayed 20 ms +- 10 ms, so datagrams overtake each
            other (wirefilter)

Options:
  -w, --window SECONDS   length of each client's run (default: 25)
  --rate MBIT            mux rate of the stream (default: 20)
  --faults LIST          comma list of the faults above
  --clients LIST         comma list of velmora, ffmpeg, gstreamer (default: all installed)
  --loss PERCENT         the loss fault's share (default: 1)
  --dup PERCENT          the duplication fault's share (default: 1)
  --delay MS+JITTER      the jitter fault's wirefilter delay (default: 20+10)
  --keep                 keep the received files in the output folder
  -h, --help             this text

Environment: BUILD_DIR (default: build), REBUILD=1 to build velmora-receive first,
RECEIVE_ARGS (extra velmora-receive arguments), OUT_DIR for the results and logs (default:
BUILD_DIR/bench-netfaults/<time>), SCRATCH_DIR, MEDIA_DIR as for bench/compare.sh. The Debian
packages of the link (scripts/packages.sh netfaults) are installed when missing.
EOF
}

window=25
rate=20
faults=none,loss,dup,jitter
clients=velmora,ffmpeg,gstreamer
loss=1
dup=1
delay=20+10
keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    -w | --window) [ $# -ge 2 ] || { usage >&2; exit 1; }; window=$2; shift 2 ;;
    --rate) [ $# -ge 2 ] || { usage >&2; exit 1; }; rate=$2; shift 2 ;;
    --faults) [ $# -ge 2 ] || { usage >&2; exit 1; }; faults=$2; shift 2 ;;
    --clients) [ $# -ge 2 ] || { usage >&2; exit 1; }; clients=$2; shift 2 ;;
    --loss) [ $# -ge 2 ] || { usage >&2; exit 1; }; loss=$2; shift 2 ;;
    --dup) [ $# -ge 2 ] || { usage >&2; exit 1; }; dup=$2; shift 2 ;;
    --delay) [ $# -ge 2 ] || { usage >&2; exit 1; }; delay=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    -h | --help) usage; exit 0 ;;
    *) echo "unknown argument: $1" >&2; usage >&2; exit 1 ;;
  esac
done

source "$(dirname "$0")/common.sh"

is_number "$window" || die "--window wants a positive number of seconds, not '$window'"
awk -v w="$window" 'BEGIN { exit !(w <= 600) }' || die "--window is at most 600 s"
is_count "$rate" || die "--rate wants a whole number of Mbit/s, not '$rate'"
[[ $loss =~ ^[0-9]+$ ]] && [ "$loss" -ge 1 ] && [ "$loss" -le 100 ] || die "--loss wants a whole percentage 1..100"
[[ $dup =~ ^[0-9]+$ ]] && [ "$dup" -ge 1 ] && [ "$dup" -le 100 ] || die "--dup wants a whole percentage 1..100"
[[ $delay =~ ^[0-9]+(\+[0-9]+)?$ ]] || die "--delay wants MS or MS+JITTER, not '$delay'"
IFS=, read -r -a fault_list <<<"$faults"
for fault in "${fault_list[@]}"; do
  case "$fault" in none | loss | dup | jitter) ;; *) die "unknown fault '$fault'" ;; esac
done
[ "$(id -u)" -eq 0 ] || die "needs root: it makes network namespaces"
check_tools

# The fault tools are needed by this benchmark only: their own purpose of the package check.
bash "$ROOT/scripts/packages.sh" netfaults || die "the packages of the faulty link are missing"

ensure_receiver || note "velmora-receive could not be built: its runs are left out"
run_clients=()
IFS=, read -r -a wanted <<<"$clients"
for name in "${wanted[@]}"; do
  if have_client "$name"; then run_clients+=("$name"); else note "$name is not available: left out"; fi
done
[ ${#run_clients[@]} -gt 0 ] || die "no client to run"

OUT_DIR=${OUT_DIR:-$BUILD_DIR/bench-netfaults/$(date +%Y%m%d-%H%M%S)}
mkdir -p "$OUT_DIR"

# ---- the namespaces and the link ----
# server (198.18.0.1) -- veth -- [bridge, tap A] vde_switch -- wirefilter -- [tap B, bridge] -- veth -- client (198.18.0.2)
# The addresses are of the benchmarking range and exist only inside these namespaces.
TAG=vnf$$
NS_SERVER=$TAG-server
NS_LINK=$TAG-link
NS_CLIENT=$TAG-client
SERVER_ADDRESS=198.18.0.1
CLIENT_ADDRESS=198.18.0.2
LINK_DIR=""
SWITCH_PID=""
FILTER_PID=""
MADE_NAMESPACES=()

in_ns() {
  local ns=$1
  shift
  ip netns exec "$ns" "$@"
}

stop_pid() {
  local pid=$1 _
  [ -n "$pid" ] || return 0
  kill -TERM "$pid" 2>/dev/null || return 0
  for _ in $(seq 30); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
}

stop_filter() {
  # wirefilter runs in a session of its own, led by the shell that feeds it.
  if [ -n "$FILTER_PID" ]; then
    kill -TERM -- "-$FILTER_PID" 2>/dev/null || true
    sleep 0.2
    kill -KILL -- "-$FILTER_PID" 2>/dev/null || true
    FILTER_PID=""
  fi
}

netfaults_cleanup() {
  bench_cleanup
  stop_filter
  stop_pid "$SWITCH_PID"
  SWITCH_PID=""
  local ns pid
  for ns in "${MADE_NAMESPACES[@]}"; do
    # Whatever this script started in its namespaces and is still there.
    for pid in $(ip netns pids "$ns" 2>/dev/null); do kill -KILL "$pid" 2>/dev/null || true; done
    ip netns del "$ns" 2>/dev/null || true
  done
  MADE_NAMESPACES=()
  [ -z "$LINK_DIR" ] || rm -rf -- "$LINK_DIR"
  LINK_DIR=""
}

bench_traps
trap netfaults_cleanup EXIT

make_link() {
  local ns
  for ns in "$NS_SERVER" "$NS_LINK" "$NS_CLIENT"; do
    ip netns add "$ns"
    MADE_NAMESPACES+=("$ns")
    in_ns "$ns" ip link set lo up
  done
  ip link add veth-s netns "$NS_SERVER" type veth peer name veth-sl netns "$NS_LINK"
  ip link add veth-c netns "$NS_CLIENT" type veth peer name veth-cl netns "$NS_LINK"
  in_ns "$NS_SERVER" ip addr add "$SERVER_ADDRESS/24" dev veth-s
  in_ns "$NS_CLIENT" ip addr add "$CLIENT_ADDRESS/24" dev veth-c
  in_ns "$NS_SERVER" ip link set veth-s up
  in_ns "$NS_CLIENT" ip link set veth-c up
  in_ns "$NS_LINK" ip tuntap add tap-a mode tap
  in_ns "$NS_LINK" ip tuntap add tap-b mode tap
  in_ns "$NS_LINK" ip link add br-s type bridge
  in_ns "$NS_LINK" ip link add br-c type bridge
  in_ns "$NS_LINK" ip link set veth-sl master br-s
  in_ns "$NS_LINK" ip link set tap-a master br-s
  in_ns "$NS_LINK" ip link set veth-cl master br-c
  in_ns "$NS_LINK" ip link set tap-b master br-c
  local dev
  for dev in veth-sl veth-cl tap-a tap-b br-s br-c; do in_ns "$NS_LINK" ip link set "$dev" up; done

  LINK_DIR=$(mktemp -d /tmp/velmora-netfaults.XXXXXX)
  in_ns "$NS_LINK" vde_switch --daemon --hub --tap tap-a --sock "$LINK_DIR/switch" \
    --pidfile "$LINK_DIR/switch.pid" </dev/null >"$OUT_DIR/vde_switch.log" 2>&1
  local _
  for _ in $(seq 50); do
    [ -s "$LINK_DIR/switch.pid" ] && break
    sleep 0.1
  done
  SWITCH_PID=$(cat "$LINK_DIR/switch.pid" 2>/dev/null || true)
  [ -n "$SWITCH_PID" ] || die "vde_switch did not start (see $OUT_DIR/vde_switch.log)"
}

# start_filter [DELAY]: (re)starts wirefilter between the switch and tap B, with that delay.
start_filter() {
  stop_filter
  local arguments=(-v "$LINK_DIR/switch:tap://tap-b")
  # --nofifo lets a datagram with a shorter delay overtake one with a longer: the jitter reorders.
  [ -z "${1:-}" ] || arguments+=(--nofifo -d "$1")
  # Its standard input must stay open or it ends; "sleep infinity" holds it.
  setsid ip netns exec "$NS_LINK" sh -c 'sleep infinity | wirefilter "$@"' wirefilter "${arguments[@]}" \
    </dev/null >>"$OUT_DIR/wirefilter.log" 2>&1 &
  FILTER_PID=$!
  local _
  for _ in $(seq 100); do
    in_ns "$NS_CLIENT" ping -c 1 -W 1 -q "$SERVER_ADDRESS" >/dev/null 2>&1 && return 0
    kill -0 "$FILTER_PID" 2>/dev/null || break
  done
  die "the link does not carry packets (see $OUT_DIR/wirefilter.log)"
}

# set_rules FAULT: the nftables rules of the server's namespace for that fault (UDP only: the
# RTSP connection is not touched).
set_rules() {
  in_ns "$NS_SERVER" nft flush ruleset
  case "$1" in
    loss)
      in_ns "$NS_SERVER" nft -f - <<EOF
table inet netfaults {
  chain out {
    type filter hook output priority 0; policy accept;
    ip daddr $CLIENT_ADDRESS meta l4proto udp numgen random mod 100 < $loss counter drop
  }
}
EOF
      ;;
    dup)
      in_ns "$NS_SERVER" nft -f - <<EOF
table ip netfaults {
  chain out {
    type filter hook output priority 0; policy accept;
    ip daddr $CLIENT_ADDRESS meta l4proto udp numgen random mod 100 < $dup counter dup to $CLIENT_ADDRESS device veth-s
  }
}
EOF
      ;;
  esac
}

rule_counter() {
  in_ns "$NS_SERVER" nft list ruleset 2>/dev/null | sed -n 's/.*counter packets \([0-9]*\).*/\1/p' | head -n 1
}

start_ns_server() {
  local log=$1
  shift
  SERVER_LAUNCH=(ip netns exec "$NS_SERVER")
  start_server "$log" --address "$SERVER_ADDRESS" "$@" || die "the RTSP test server did not start in its namespace"
}

# framemd5 FILE OUT: the MD5 of every decoded video frame, one per line, in decoding order.
framemd5() {
  ffmpeg -hide_banner -nostdin -nostats -loglevel quiet -i "$1" -map 0:v:0 -f framemd5 - 2>/dev/null |
    awk -F', *' '!/^#/ && NF >= 6 { print $NF }' >"$2" || true
}

# frames_intact SOURCE RECEIVED: "intact/expected" (see the usage text).
frames_intact() {
  "$PYTHON" - "$1" "$2" <<'EOF'
import sys
source = [line.strip() for line in open(sys.argv[1])]
decoded = [line.strip() for line in open(sys.argv[2])]
received = set(decoded)
found = [i for i, md5 in enumerate(source) if md5 in received]
# With no frame intact the span is unknown: the frames decoded stand for it.
print("%d/%d" % (len(found), found[-1] - found[0] + 1) if found else "0/%d" % len(decoded))
EOF
}

# ---- the runs ----
make_media "$rate" "$(awk -v w="$window" 'BEGIN { printf "%d", w + 15 }')"
SOURCE_MD5=$MEDIA.framemd5
if [ ! -s "$SOURCE_MD5" ]; then
  note "== frame checksums of $MEDIA (once)"
  framemd5 "$MEDIA" "$SOURCE_MD5.part"
  mv "$SOURCE_MD5.part" "$SOURCE_MD5"
fi
need_scratch $((rate * 1000000 / 8 * (${window%.*} + 10) * 2))

note "== making the namespaces ($TAG-*) and the link"
make_link

declare -A cells
for fault in "${fault_list[@]}"; do
  if [ "$fault" = jitter ]; then start_filter "$delay"; else start_filter; fi
  set_rules "$fault"
  for name in "${run_clients[@]}"; do
    work=$OUT_DIR/$fault-$name
    mkdir -p "$work"
    start_ns_server "$work/server.log" --file "$MEDIA"
    output=$SCRATCH_DIR/$fault-$name.ts
    rm -f "$output"
    client_command "$name" udp "$SERVER_URL" "$output" "$work"
    before=$(rule_counter)
    note "== $fault: $name"
    status=0
    "$PYTHON" "$BENCH_DIR/runclient.py" --window "$window" --output "$output" \
      --result "$work/result.json" --log "$work/client.log" --timeline "$work/timeline.txt" \
      --label "client=$name" --label "fault=$fault" --check-ts -- ip netns exec "$NS_CLIENT" "${CLIENT_CMD[@]}" &
    RUNNER_PID=$!
    wait "$RUNNER_PID" || status=$?
    RUNNER_PID=""
    after=$(rule_counter)
    stop_server
    if [ ! -s "$output" ]; then
      cells[$fault,$name]="no output (exit $status)"
      continue
    fi
    framemd5 "$output" "$work/received.framemd5"
    intact=$(frames_intact "$SOURCE_MD5" "$work/received.framemd5")
    ts=$("$PYTHON" -c 'import json, sys; r = json.load(open(sys.argv[1])).get("ts") or {}; print("%s %s" % (r.get("continuity_gaps", "?"), r.get("repeated_packets", "?")))' "$work/result.json" 2>/dev/null || echo "? ?")
    cells[$fault,$name]="$intact (cc ${ts% *}, rep ${ts#* })"
    [ -z "$before" ] || [ -z "$after" ] || cells[$fault,$name]+=" [${fault} $((after - before))]"
    if [ "$keep" = 1 ]; then mv -f "$output" "$work/output.ts"; else rm -f "$output"; fi
  done
done
in_ns "$NS_SERVER" nft flush ruleset

{
  printf '\nFrames intact over UDP, %s Mbit/s, %s s per run (intact/expected; cc = TS continuity gaps,\nrep = repeated TS packets; [fault N] = datagrams the fault rule hit)\n\n' "$rate" "$window"
  printf '| fault (UDP) |'
  for name in "${run_clients[@]}"; do printf ' %s |' "$name"; done
  printf '\n|---|'
  for _ in "${run_clients[@]}"; do printf -- '---|'; done
  printf '\n'
  for fault in "${fault_list[@]}"; do
    case "$fault" in
      none) label="none" ;;
      loss) label="$loss % loss" ;;
      dup) label="$dup % duplication" ;;
      jitter) label="${delay%%+*} ms delay ± ${delay#*+} ms (reordering)" ;;
    esac
    printf '| %s |' "$label"
    for name in "${run_clients[@]}"; do printf ' %s |' "${cells[$fault,$name]:-}"; done
    printf '\n'
  done
} | tee "$OUT_DIR/table.md"
note "results and logs: $OUT_DIR"
