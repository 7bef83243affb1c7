#!/usr/bin/env bash
# Installs the Debian packages of the named purposes when any is missing. Run as root it installs
# them; otherwise it prints the apt-get line to run and fails.
#   scripts/packages.sh [PURPOSE...]    (no purpose: all of them)
# Purposes:
#   build     compiler, CMake, Ninja, libcurl, GoogleTest, google-benchmark and the Debian
#             packaging tools: the build, the unit tests, the benchmarks and the Debian package
#   endtoend  GStreamer's RTSP server for the end-to-end tests, the demo and the benchmarks, and
#             ffmpeg, with which the demo and the benchmarks look at what arrived
#   fuzz      clang with libFuzzer and its sanitizer runtimes
#   netfaults the faulty link of bench/netfaults.sh: vde_switch and wirefilter for delay and
#             jitter, nftables for loss and duplication, ip and ping (benchmark only)
set -euo pipefail

PACKAGES_build=(
  cmake ninja-build g++ pkg-config git
  libcurl4-openssl-dev libgtest-dev libgmock-dev libbenchmark-dev
  dpkg-dev file
)
PACKAGES_endtoend=(
  python3 python3-gi python3-gst-1.0 gir1.2-gst-rtsp-server-1.0
  gstreamer1.0-rtsp libgstrtspserver-1.0-0 gstreamer1.0-tools
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-plugins-ugly
  ffmpeg
)
PACKAGES_fuzz=(
  clang libclang-rt-14-dev
)
PACKAGES_netfaults=(
  vde-switch vde-wirefilter nftables iproute2 iputils-ping
)

purposes=("$@")
if [ ${#purposes[@]} -eq 0 ]; then
  purposes=(build endtoend fuzz netfaults)
fi

wanted=()
for purpose in "${purposes[@]}"; do
  case "$purpose" in
    build | endtoend | fuzz | netfaults) ;;
    *)
      echo "scripts/packages.sh: unknown purpose '$purpose' (build, endtoend, fuzz, netfaults)" >&2
      exit 2
      ;;
  esac
  list="PACKAGES_${purpose}[@]"
  wanted+=("${!list}")
done

missing=()
for package in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing Debian packages. Run as root:" >&2
  echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
  exit 1
fi

echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "${missing[@]}" >/dev/null
