#pragma once
// How long to wait before another attempt.
#include <optional>

#include "feeds/TransferLimits.h"

namespace wendrake {

// What a Retry-After header asks for (seconds or an HTTP date), on the two
// statuses that carry one.
std::optional<TransferLimits::Duration> RetryAfter(unsigned status, const char* header);

// The pause after failedAttempts attempts: firstRetryPause doubled each time,
// or what the server asked for, up to longestRetryAfter.
TransferLimits::Duration RetryPause(const TransferLimits& limits, int failedAttempts, std::optional<TransferLimits::Duration> retryAfter);

}  // namespace wendrake
