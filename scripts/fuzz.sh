#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) in
# their own build folder and runs each for a bounded time on a copy of its seed corpus and of its
# kept findings. Fails when any target finds a crash, a leak, a time-out, a memory blow-up or
# a broken invariant; prints one line per target.
#   FUZZ_SECONDS   run time per target in seconds (default 60)
#   FUZZ_TARGETS   targets to run, separated by spaces (default: all)
#   FUZZ_JOBS      targets run at the same time (default: one per core, at most all targets)
#   FUZZ_TIMEOUT   seconds one input may take before it counts as a hang (default 10)
#   BUILD_DIR      build folder (default: build-fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/packages.sh build fuzz

ALL_TARGETS="rtsp_response rtsp_transport sdp interleaved depacketizer_h264 depacketizer_h265 depacketizer_aac_generic depacketizer_aac_latm depacketizer_mpa depacketizer_mpv"
FUZZ_SECONDS=${FUZZ_SECONDS:-60}
FUZZ_TARGETS=${FUZZ_TARGETS:-$ALL_TARGETS}
FUZZ_TIMEOUT=${FUZZ_TIMEOUT:-10}
BUILD_DIR=${BUILD_DIR:-build-fuzz}
read -r -a targets <<<"$FUZZ_TARGETS"
jobs=${FUZZ_JOBS:-$(nproc)}
if [ "$jobs" -gt "${#targets[@]}" ]; then
  jobs=${#targets[@]}
fi
if [ "$jobs" -lt 1 ]; then
  jobs=1
fi

echo "fuzz: building in $BUILD_DIR"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DVELMORA_FUZZ=ON -DVELMORA_SANITIZE=ON -DVELMORA_TESTS=OFF -DVELMORA_BENCH=OFF >/dev/null
build_targets=()
for target in "${targets[@]}"; do
  build_targets+=("fuzz_$target")
done
cmake --build "$BUILD_DIR" --target "${build_targets[@]}" >"$BUILD_DIR/fuzz-build.log" 2>&1 ||
  { cat "$BUILD_DIR/fuzz-build.log"; exit 1; }

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:allocator_may_return_null=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
runs="$BUILD_DIR/fuzz-runs"

# One target: a fresh copy of its corpus (new inputs go there, never into fuzz/corpus/), its
# dictionary when there is one, findings in its artifacts folder.
run_target() {
  local target=$1
  local dir="$runs/$target"
  rm -rf "$dir"
  mkdir -p "$dir/corpus" "$dir/artifacts"
  cp "fuzz/corpus/$target"/* "$dir/corpus/"
  local options=(-max_total_time="$FUZZ_SECONDS" -timeout="$FUZZ_TIMEOUT" -rss_limit_mb=2048
    -print_final_stats=1 -artifact_prefix="$dir/artifacts/")
  if [ -f "fuzz/dictionaries/$target.dict" ]; then
    options+=(-dict="fuzz/dictionaries/$target.dict")
  fi
  local status=0
  timeout --kill-after=10 $((FUZZ_SECONDS + 120)) "$BUILD_DIR/bin/fuzz_$target" "${options[@]}" "$dir/corpus" \
    >"$dir/log" 2>&1 || status=$?
  echo "$status" >"$dir/status"
}

# The line of one target: executions, coverage at the end, and what ended it.
summarise_target() {
  local target=$1
  local dir="$runs/$target"
  local status executions coverage features result
  status=$(cat "$dir/status" 2>/dev/null || echo "not run")
  mkdir -p "$dir/artifacts" && touch "$dir/log"
  # The final statistics, or after a finding the count of the last progress line.
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -n 1)
  if [ -z "$executions" ]; then
    executions=$(sed -n 's/^#\([0-9][0-9]*\).*/\1/p' "$dir/log" | tail -n 1)
  fi
  coverage=$( (grep -o 'cov: [0-9]*' "$dir/log" || true) | tail -n 1 | cut -d' ' -f2)
  features=$( (grep -o 'ft: [0-9]*' "$dir/log" || true) | tail -n 1 | cut -d' ' -f2)
  if [ "$status" = 0 ] && [ -z "$(ls -A "$dir/artifacts" 2>/dev/null)" ]; then
    result=ok
  elif grep -q 'invariant broken' "$dir/log"; then
    result="FAILED: $(grep -m 1 'invariant broken' "$dir/log")"
  elif grep -q 'ERROR: LeakSanitizer' "$dir/log"; then
    result="FAILED: leak"
  elif grep -q 'ERROR: libFuzzer: timeout' "$dir/log"; then
    result="FAILED: time-out (an input took over ${FUZZ_TIMEOUT} s)"
  elif grep -q 'out-of-memory' "$dir/log"; then
    result="FAILED: out of memory"
  elif grep -q 'ERROR: AddressSanitizer' "$dir/log"; then
    result="FAILED: $(grep -m 1 -o 'AddressSanitizer: [a-z-]*' "$dir/log")"
  elif grep -q 'runtime error:' "$dir/log"; then
    result="FAILED: undefined behaviour: $(grep -m 1 -o 'runtime error: .*' "$dir/log")"
  elif [ "$status" = 124 ] || [ "$status" = 137 ]; then
    result="FAILED: the run did not end in time"
  else
    result="FAILED: exit status $status"
  fi
  printf '%-25s %10s execs  cov %5s  ft %6s  %s\n' "$target" "${executions:-?}" "${coverage:-?}" "${features:-?}" "$result"
  [ "$result" = ok ]
}

echo "fuzz: ${#targets[@]} targets, ${FUZZ_SECONDS} s each, $jobs at a time"
running=0
for target in "${targets[@]}"; do
  run_target "$target" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

failed=0
for target in "${targets[@]}"; do
  summarise_target "$target" || failed=1
done
if [ "$failed" -ne 0 ]; then
  echo "fuzz: findings; logs and inputs in $runs/<target>/ (log, artifacts/)."
  echo "      Reproduce with $BUILD_DIR/bin/fuzz_<target> <input>; keep the input as fuzz/corpus/<target>/finding-<what it broke>."
  for target in "${targets[@]}"; do
    if [ -n "$(ls -A "$runs/$target/artifacts" 2>/dev/null)" ]; then
      ls -1 "$runs/$target/artifacts"/* | sed 's/^/      /'
    fi
  done
  exit 1
fi
echo "fuzz: no findings"
