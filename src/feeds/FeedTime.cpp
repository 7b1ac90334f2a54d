/*
 * Converts between UTC timestamps of the form YYYY-MM-DDTHH:MM:SSZ and seconds since the Unix
 * epoch, with GLib doing the calendar arithmetic.
 */
#include "feeds/FeedTime.h"

#include <regex>

#include <glib.h>

namespace wendrake {

std::optional<std::int64_t> ParseUtcTime(std::string_view text) {
  // The optional fraction is matched but never read, so it is dropped.
  static const std::regex kPattern(R"((\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)(\.\d{1,9})?Z)");
  std::match_results<std::string_view::const_iterator> match;
  if (!std::regex_match(text.begin(), text.end(), match, kPattern)) return std::nullopt;
  auto number = [&](int index) { return std::stoi(match[index].str()); };
  const int day = number(3);
  const int month = number(2);
  const int year = number(1);
  // GLib takes any day up to 31 in any month, so the month's length is checked here.
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > g_date_get_days_in_month(static_cast<GDateMonth>(month), static_cast<GDateYear>(year)))
    return std::nullopt;
  g_autoptr(GDateTime) time = g_date_time_new_utc(year, month, day, number(4), number(5), number(6));
  // GLib returns null for an hour, minute or second out of range, which the pattern alone lets
  // through.
  if (!time) return std::nullopt;
  return g_date_time_to_unix(time);
}

std::string FormatUtcTime(std::int64_t seconds) {
  g_autoptr(GDateTime) time = g_date_time_new_from_unix_utc(seconds);
  // A time GLib cannot represent formats as "".
  g_autofree gchar* text = time ? g_date_time_format(time, "%Y-%m-%dT%H:%M:%SZ") : nullptr;
  return text ? text : "";
}

// Wall-clock seconds, with the microseconds truncated.
std::int64_t SecondsNow() { return g_get_real_time() / G_USEC_PER_SEC; }

}  // namespace wendrake
