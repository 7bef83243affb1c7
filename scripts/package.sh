#!/usr/bin/env bash
# Builds the Debian package in its own build folder (tests and benchmarks off), installs it into a
# temporary root with dpkg -x, and checks what a user gets: the package depends on libcurl4, the
# installed velmora-receive prints its version, commit and libcurl version, finds the installed
# plug-in beside itself and pulls a few seconds from GStreamer's RTSP server on loopback into a
# transport stream.
#   BUILD_DIR   build folder (default: build-package)
#   CMAKE_ARGS  extra configure arguments
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/packages.sh build endtoend

BUILD_DIR=${BUILD_DIR:-build-package}
# shellcheck disable=SC2086
cmake -S . -B "$BUILD_DIR" -G Ninja -DVELMORA_TESTS=OFF -DVELMORA_BENCH=OFF ${CMAKE_ARGS:-} >/dev/null
cmake --build "$BUILD_DIR" >"$BUILD_DIR/package-build.log" 2>&1 || { cat "$BUILD_DIR/package-build.log"; exit 1; }
rm -f "$BUILD_DIR"/*.deb
(cd "$BUILD_DIR" && cpack -G DEB >cpack.log 2>&1) || { cat "$BUILD_DIR/cpack.log"; exit 1; }
package=$(ls "$BUILD_DIR"/*.deb)
echo "package: $package"

fail() {
  echo "package: FAILED: $*" >&2
  exit 1
}

depends=$(dpkg-deb -f "$package" Depends)
echo "depends: $depends"
[[ "$depends" == *libcurl4* ]] || fail "the package does not depend on libcurl4"

root=$(mktemp -d)
source scripts/rtsp-server.sh
cleanup() {
  stop_rtsp_server
  rm -rf "$root"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

dpkg -x "$package" "$root"
receive="$root/usr/bin/velmora-receive"
[ -x "$receive" ] || fail "no usr/bin/velmora-receive in the package"
[ -f "$root/usr/lib/velmora/Velmora_Protocol_Rtsp.so" ] || fail "no usr/lib/velmora/Velmora_Protocol_Rtsp.so in the package"
[ -f "$root/usr/share/man/man1/velmora-receive.1.gz" ] || fail "no manual page in the package"

version=$("$receive" --version) || fail "velmora-receive --version failed"
echo "$version" | sed 's/^/  /'
commit=$(git rev-parse --short HEAD 2>/dev/null || echo unknown)
[[ "$version" == *"commit $commit"* ]] || fail "--version does not name the commit $commit"
[[ "$version" == *libcurl/* ]] || fail "--version does not name the libcurl version"

start_rtsp_server "$root/server.log" || fail "the RTSP server did not start"
code=0
"$receive" -q -t 3 -o "$root/pull.ts" --stats "$root/pull.json" --log-dir "$root/data" "$rtsp_server_url" || code=$?
stop_rtsp_server
[ "$code" -eq 0 ] || fail "the installed velmora-receive ended with exit code $code: $(cat "$root/pull.json" 2>/dev/null)"
bytes=$(stat -c %s "$root/pull.ts")
[ "$bytes" -gt 0 ] && [ $((bytes % 188)) -eq 0 ] || fail "the pull wrote $bytes bytes, not a transport stream"
[ "$(head -c 1 "$root/pull.ts" | od -An -tx1 | tr -d ' ')" = 47 ] || fail "the pull does not start with a sync byte"
grep -q '^REQUEST TEARDOWN' "$root/server.log" || fail "the server saw no TEARDOWN"
echo "package: the installed velmora-receive pulled $bytes bytes in 3 s"
