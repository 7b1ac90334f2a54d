/*
 * Reads the offers, trusted feeds and installed add-ons once, then sorts each offer it considers
 * into updates, refusals or up to date.
 */
#include "feeds/UpdatePlan.h"

#include <algorithm>
#include <set>

#include "feeds/FeedStore.h"

namespace wendrake {

UpdatePlan PlanUpdates(const Installation& installation, const std::vector<std::string>& pids, std::int64_t now) {
  UpdatePlan plan;
  const auto offers = ReadOffers(installation);
  const auto feeds = ReadTrustedFeeds(installation);
  if (!offers || !feeds) {
    // When the offers cannot be read, the reference catalog's path is named even if the feeds
    // failed too.
    plan.problem = (offers ? installation.FeedsPath() : installation.ReferenceCatalogPath()).string() + " cannot be read; nothing was updated";
    return plan;
  }
  const auto installed = ReadInstalledAddOns(installation);

  const auto consider = [&](const AddOnOffer& offer) {
    PlannedUpdate planned{offer, InstalledOf(installed, offer.pid)};
    // A refusal is checked first, so a refused offer is never listed as up to date.
    if (auto refusal = RefusalOf(offer, *feeds, planned.installed, now)) {
      plan.refused.push_back(std::move(*refusal));
    } else if (Standing(offer, planned.installed) == OfferStanding::Same) {
      plan.upToDate.push_back(std::move(planned));
    } else {
      plan.updates.push_back(std::move(planned));
    }
  };

  if (pids.empty()) {
    for (const AddOnOffer& offer : *offers)
      if (installed.contains(offer.pid)) consider(offer);
    return plan;
  }
  std::set<std::string> named;
  for (const std::string& pid : pids) {
    // A pid named twice is planned once.
    if (!named.insert(pid).second) continue;
    // Only the first offer with this pid is considered.
    const auto offer = std::ranges::find(*offers, pid, &AddOnOffer::pid);
    if (offer == offers->end()) {
      // The refusal's offer carries just the pid.
      plan.refused.push_back({AddOnDownloadOutcome::NoOffer, "no feed offers add-on " + pid, AddOnOffer{.pid = pid}, {}});
      continue;
    }
    consider(*offer);
  }
  return plan;
}

}  // namespace wendrake
