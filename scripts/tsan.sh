#!/usr/bin/env bash
# Builds the engine and plug-in tests with ThreadSanitizer in their own build folder and runs
# them; any data race, lock-order inversion or other report fails the run. Test programs are
# picked up from the folders that exist: tests/<name>/ for each name below.
#   TSAN_PROGRAMS  names of the test programs (default: session plugin curl network tools)
#   BUILD_DIR      build folder (default: build-tsan)
#   CTEST_ARGS     extra ctest arguments (e.g. -R RtspWorker)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/packages.sh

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
# the test programs, this takes such a lock through pthread_mutex_timedlock, which the sanitizer
# does see, with the same deadline on the real-time clock.
clocklock="$BUILD_DIR/libtsan-clocklock.so"
cat >"$BUILD_DIR/tsan-clocklock.c" <<'SOURCE'
#define _GNU_SOURCE
#include <errno.h>
#include <pthread.h>
#include <time.h>

int pthread_mutex_clocklock(pthread_mutex_t *mutex, clockid_t clock, const struct timespec *deadline)
{
  if (clock == CLOCK_REALTIME)
    return pthread_mutex_timedlock(mutex, deadline);
  struct timespec now;
  struct timespec realtime;
  if (clock_gettime(clock, &now) != 0 || clock_gettime(CLOCK_REALTIME, &realtime) != 0)
    return EINVAL;
  long long left = (deadline->tv_sec - now.tv_sec) * 1000000000LL + (deadline->tv_nsec - now.tv_nsec);
  if (left < 0)
    left = 0;
  const long long target = realtime.tv_sec * 1000000000LL + realtime.tv_nsec + left;
  const struct timespec converted = {target / 1000000000LL, target % 1000000000LL};
  return pthread_mutex_timedlock(mutex, &converted);
}
SOURCE
cc -shared -fPIC -O2 -Wall -Wextra "$BUILD_DIR/tsan-clocklock.c" -o "$clocklock"

# Reports inside libraries that are not ours and that this system only calls (libcurl, glibc).
# Each entry says why it is not a fault of this system; none may name a function of this system.
suppressions="$BUILD_DIR/tsan.supp"
cat >"$suppressions" <<'SUPPRESSIONS'
# None needed so far: with libcurl 7.88 and glibc 2.36 the runs give no report inside them.
SUPPRESSIONS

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
