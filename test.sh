#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs every test.
#   BUILD_DIR   build folder (default: build)
#   CMAKE_ARGS  extra arguments for the configure step (e.g. -DVELMORA_SANITIZE=ON)
#   CTEST_ARGS  extra arguments for ctest (e.g. -R RtspWorker, or --repeat until-fail:5)
set -euo pipefail
cd "$(dirname "$0")"

bash scripts/packages.sh build endtoend

BUILD_DIR=${BUILD_DIR:-build}
# shellcheck disable=SC2086
cmake -S . -B "$BUILD_DIR" -G Ninja ${CMAKE_ARGS:-} >/dev/null
cmake --build "$BUILD_DIR"
# A build that registers no tests fails instead of passing silently.
# shellcheck disable=SC2086
ctest --test-dir "$BUILD_DIR" --output-on-failure --no-tests=error -j "$(nproc)" ${CTEST_ARGS:-}
