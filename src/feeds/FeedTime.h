#pragma once
// Feed times: RFC 3339 in UTC ("2026-12-12T13:05:00Z", fractions of a second
// allowed and dropped), held as seconds since the Unix epoch.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace wendrake {

// Nothing for any other spelling (an offset, a missing "Z", a day that does not exist).
std::optional<std::int64_t> ParseUtcTime(std::string_view text);
std::string FormatUtcTime(std::int64_t seconds);
std::int64_t SecondsNow();

}  // namespace wendrake
