/*
 * Reads and writes the SnapshotsKept setting, keeping it within kFewestSnapshotsKept to
 * kMostSnapshotsKept. On reading, a missing value, or text that is not a whole in-range number,
 * leaves the default SnapshotLimits.
 */
#include "addons/SnapshotsKept.h"

#include <charconv>
#include <string>

#include "commands/SettingsStore.h"
#include "core/Text.h"

namespace wendrake {

SnapshotLimits SnapshotLimitsOf(const Installation& installation) {
  SnapshotLimits limits;
  const CRegistry settings(OpenSettingsKey(installation));
  std::u16string stored;
  if (!settings.Read(SettingsValue::SnapshotsKept, stored)) return limits;
  const std::string text = ToUtf8(stored);
  std::int32_t kept = 0;
  // from_chars must consume the whole text: "12" gives 12, while "12x" stops early and "99" is out
  // of range, so both keep the default.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), kept);
  // A value edited by hand into nonsense keeps the program's own limit.
  if (error == std::errc() && end == text.data() + text.size() && kept >= kFewestSnapshotsKept && kept <= kMostSnapshotsKept)
    limits.perAddOn = static_cast<std::size_t>(kept);
  return limits;
}

bool SetSnapshotsKept(const Installation& installation, std::int32_t perAddOn) {
  if (perAddOn < kFewestSnapshotsKept || perAddOn > kMostSnapshotsKept) return false;
  return OpenSettingsKey(installation).SetValue(SettingsValue::SnapshotsKept, ToUtf16(std::to_string(perAddOn)));
}

}  // namespace wendrake
