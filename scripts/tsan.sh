#!/usr/bin/env bash
# Builds the engine and plug-in tests with ThreadSanitizer in their own build folder and runs
# them; any data race, lock-order inversion or other report fails the run. Test programs are
# picked up from the folders that exist: tests/<name>/ for each name below.
#   TSAN_PROGRAMS  names of the test programs (default: session plugin curl network tools)
#   BUILD_DIR      build folder (default: build-tsan)
#   CTEST_ARGS     extra ctest arguments (e.g. -R RtspWorker)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/packages.sh build endtoend

BUILD_DIR=${BUILD_DIR:-build-tsan}
TSAN_PROGRAMS=${TSAN_PROGRAMS:-session plugin curl network tools}

programs=()
for name in $TSAN_PROGRAMS; do
  if compgen -G "tests/$name/*.cpp" >/dev/null; then
    programs+=("tests_$name")
  fi
done
if [ ${#programs[@]} -eq 0 ]; then
  echo "tsan: no test programs to build" >&2
  exit 1
fi

echo "tsan: building ${programs[*]} in $BUILD_DIR"
cmake -S . -B "$BUILD_DIR" -G Ninja -DVELMORA_TSAN=ON -DVELMORA_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" --target "${programs[@]}" >"$BUILD_DIR/tsan-build.log" 2>&1 ||
  { cat "$BUILD_DIR/tsan-build.log"; exit 1; }

# ThreadSanitizer (GCC 12 and clang 14) does not intercept pthread_mutex_clocklock, through which
# libstdc++ takes a std::timed_mutex with a time-out (try_lock_for): the lock stays unseen, so its
# release reads as "unlock of an unlocked mutex" and what it guards as data races. Preloaded into
# the test programs, scripts/tsan-clocklock.c takes such a lock through pthread_mutex_timedlock,
# which the sanitizer does see, with the same deadline on the real-time clock.
clocklock="$BUILD_DIR/libtsan-clocklock.so"
cc -shared -fPIC -O2 -Wall -Wextra scripts/tsan-clocklock.c -o "$clocklock"

# Reports inside libraries that are not ours and that this system only calls: scripts/tsan.supp.
suppressions=scripts/tsan.supp

export TSAN_OPTIONS="halt_on_error=1:abort_on_error=0:exitcode=66:second_deadlock_stack=1:suppressions=$PWD/$suppressions"

# Only the programs built here have their tests registered; the others stand as *_NOT_BUILT.
log="$BUILD_DIR/tsan-test.log"
status=0
# shellcheck disable=SC2086
LD_PRELOAD="$PWD/$clocklock${LD_PRELOAD:+:$LD_PRELOAD}" \
  ctest --test-dir "$BUILD_DIR" --output-on-failure --no-tests=error -E '_NOT_BUILT$' -j "$(nproc)" ${CTEST_ARGS:-} \
  >"$log" 2>&1 || status=$?

reports=$(grep -c '^WARNING: ThreadSanitizer:' "$log" || true)
summary=$(grep -E '^[0-9]+% tests passed' "$log" || echo "no test summary")
echo "tsan: ${programs[*]}: $summary, $reports ThreadSanitizer reports"
if [ "$status" -ne 0 ] || [ "$reports" -ne 0 ]; then
  grep -E '^WARNING: ThreadSanitizer:|^SUMMARY: ThreadSanitizer:|\(Failed\)|\*\*\*Failed|Exception|Timeout' "$log" | sort | uniq -c | head -40
  echo "tsan: FAILED; the whole output is in $log"
  exit 1
fi
echo "tsan: no reports"
