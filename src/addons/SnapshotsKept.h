#pragma once
// How many snapshots of each add-on the player keeps: the SnapshotsKept setting.
#include <cstdint>

#include "addons/AddOnSnapshots.h"
#include "core/Installation.h"

namespace wendrake {

inline constexpr std::int32_t kFewestSnapshotsKept = 1;
inline constexpr std::int32_t kMostSnapshotsKept = 50;

// The limits of this installation: SnapshotsKept per add-on when the settings
// hold a number in the range above, else the program's own.
SnapshotLimits SnapshotLimitsOf(const Installation& installation);
// False when the number is outside the range or the settings cannot be written.
bool SetSnapshotsKept(const Installation& installation, std::int32_t perAddOn);

}  // namespace wendrake
