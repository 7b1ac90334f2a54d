/*
 * Turns a Retry-After header on a 429 or 503 into a wait, and picks the pause before another
 * attempt from that wait or from a doubled firstRetryPause.
 */
#include "feeds/TransferRetry.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace wendrake {

std::optional<TransferLimits::Duration> RetryAfter(unsigned status, const char* header) {
  if ((status != 429 && status != 503) || !header) return std::nullopt;
  long long seconds = 0;
  const char* end = header + std::strlen(header);
  // Only a whole non-negative integer counts as seconds: "120" waits 120 s, while "120 " or "-5"
  // go on to the date parse.
  if (const auto [last, error] = std::from_chars(header, end, seconds); error == std::errc() && last == end && seconds >= 0)
    return std::chrono::seconds(seconds);
  g_autoptr(GDateTime) when = soup_date_time_new_from_http_string(header);
  if (!when) return std::nullopt;
  g_autoptr(GDateTime) now = g_date_time_new_now_utc();
  // GTimeSpan is in microseconds; a date already past gives a zero wait, and the cast to
  // milliseconds truncates.
  return std::chrono::duration_cast<TransferLimits::Duration>(std::chrono::microseconds(std::max<GTimeSpan>(g_date_time_difference(when, now), 0)));
}

TransferLimits::Duration RetryPause(const TransferLimits& limits, int failedAttempts, std::optional<TransferLimits::Duration> retryAfter) {
  if (retryAfter) return std::min(*retryAfter, limits.longestRetryAfter);
  // After 1, 2 and 3 failed attempts the pause is 1, 2 and 4 times firstRetryPause; the shift
  // stops at 10, so 1024 times at most, and longestRetryAfter does not cap this path.
  return limits.firstRetryPause * (1 << std::clamp(failedAttempts - 1, 0, 10));
}

}  // namespace wendrake
