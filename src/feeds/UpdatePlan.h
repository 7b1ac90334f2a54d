#pragma once
// What an update of add-ons from the feeds would do: which offers to download and
// install, which are refused and why, and which are up to date already.
#include <optional>
#include <string>
#include <vector>

#include "core/Installation.h"
#include "feeds/AddOnDownload.h"

namespace wendrake {

struct PlannedUpdate {
  AddOnOffer offer;
  std::optional<InstalledAddOn> installed;  // nothing: a new add-on
};

struct UpdatePlan {
  std::vector<PlannedUpdate> updates;
  std::vector<AddOnDownloadResult> refused;
  std::vector<PlannedUpdate> upToDate;
  // In words when update.xml or feeds.json cannot be read: nothing is planned.
  std::string problem;
};

// Every installed add-on a feed offers when pids is empty; else those pids, which
// may be new add-ons. `now` in seconds since the epoch.
UpdatePlan PlanUpdates(const Installation& installation, const std::vector<std::string>& pids, std::int64_t now);

}  // namespace wendrake
