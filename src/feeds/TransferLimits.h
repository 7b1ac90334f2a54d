#pragma once
// The bounds every transfer keeps: bytes, time, rate, redirects, retries.
#include <chrono>
#include <cstdint>

namespace wendrake {

struct TransferLimits {
  using Duration = std::chrono::milliseconds;

  // More bytes than this fail, and reading stops at maxBytes + 1.
  std::int64_t maxBytes = 0;
  // The length was declared beforehand: fewer bytes fail too.
  bool exact = false;
  // Each attempt's whole time, from connecting to the last byte.
  Duration deadline{std::chrono::minutes(15)};
  // Fewer than minimumRate bytes a second over a window abandon the attempt.
  Duration rateWindow{std::chrono::seconds(30)};
  std::int64_t minimumRate = 1024;
  int maxRedirects = 5;
  int maxRetries = 3;
  // Doubled after each failed attempt; a Retry-After on 429 and 503 replaces it,
  // up to longestRetryAfter.
  Duration firstRetryPause{std::chrono::seconds(1)};
  Duration longestRetryAfter{std::chrono::seconds(60)};

  // The defaults, their times multiplied by WENDRAKE_TRANSFER_DEADLINE_SCALE
  // when it holds a number in (0, 1], so tests of whole programs end quickly.
  static TransferLimits AtMost(std::int64_t bytes);
  static TransferLimits Exactly(std::int64_t bytes);
};

}  // namespace wendrake
