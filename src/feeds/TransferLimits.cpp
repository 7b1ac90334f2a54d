/*
 * Builds TransferLimits for a byte bound, with the time limits scaled by a factor read from the
 * environment.
 */
#include "feeds/TransferLimits.h"

#include <cstdlib>

namespace wendrake {
namespace {

// Only a whole-string number greater than 0 and at most 1 is used; anything else gives 1. For
// example, "0.5" halves every time limit.
double TimeScale() {
  const char* text = std::getenv("WENDRAKE_TRANSFER_DEADLINE_SCALE");
  if (!text || !*text) return 1;
  char* end = nullptr;
  const double scale = std::strtod(text, &end);
  return *end == '\0' && scale > 0 && scale <= 1 ? scale : 1;
}

TransferLimits::Duration Scaled(TransferLimits::Duration duration, double scale) {
  // The scaled count is truncated; for example, 30000 scaled by 0.25 becomes 7500.
  return TransferLimits::Duration(static_cast<TransferLimits::Duration::rep>(static_cast<double>(duration.count()) * scale));
}

}  // namespace

TransferLimits TransferLimits::AtMost(std::int64_t bytes) {
  TransferLimits limits;
  limits.maxBytes = bytes;
  const double scale = TimeScale();
  limits.deadline = Scaled(limits.deadline, scale);
  limits.rateWindow = Scaled(limits.rateWindow, scale);
  limits.firstRetryPause = Scaled(limits.firstRetryPause, scale);
  limits.longestRetryAfter = Scaled(limits.longestRetryAfter, scale);
  return limits;
}

TransferLimits TransferLimits::Exactly(std::int64_t bytes) {
  // In an exact limit, maxBytes is also the expected length: a shorter body counts as Truncated,
  // and the batch knows the total in advance.
  TransferLimits limits = AtMost(bytes);
  limits.exact = true;
  return limits;
}

}  // namespace wendrake
