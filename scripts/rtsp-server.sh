# Sourced by demo.sh and scripts/package.sh: starts GStreamer's RTSP server
# (tools/rtsp-test-server.py) on 127.0.0.1 in its own process group, and stops all of it again.
#   start_rtsp_server LOG [ARGS...]  starts it with its output in LOG; sets rtsp_server_url, or
#                                    prints the log and returns 1 when it did not come up
#   stop_rtsp_server                 ends the server's process group (set it as the EXIT trap)

rtsp_server_pid=""
rtsp_server_url=""

start_rtsp_server() {
  local log=$1
  shift
  # Debian's python3: the GStreamer bindings are installed for it.
  setsid /usr/bin/python3 tools/rtsp-test-server.py --port 0 "$@" >"$log" 2>&1 &
  rtsp_server_pid=$!
  rtsp_server_url=""
  for _ in $(seq 200); do
    rtsp_server_url=$(sed -n 's/^READY //p' "$log" | head -n 1)
    [ -n "$rtsp_server_url" ] && return 0
    kill -0 "$rtsp_server_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "the RTSP server did not start:" >&2
  cat "$log" >&2
  return 1
}

stop_rtsp_server() {
  if [ -n "$rtsp_server_pid" ]; then
    kill -TERM -- "-$rtsp_server_pid" 2>/dev/null || true
    for _ in $(seq 50); do
      kill -0 "$rtsp_server_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL -- "-$rtsp_server_pid" 2>/dev/null || true
    wait "$rtsp_server_pid" 2>/dev/null || true
    rtsp_server_pid=""
  fi
}
