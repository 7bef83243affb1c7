// Preloaded into the test programs under ThreadSanitizer (scripts/tsan.sh): takes a mutex lock
// with a deadline on another clock through pthread_mutex_timedlock, which the sanitizer sees, with
// the same deadline converted to the real-time clock.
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
