/*
 * Merges trusted feeds into the catalogue's items, deciding for each pid which feed's item stays.
 * Claims are gathered feed by feed in trust order, and try_emplace lets the first feed that claims
 * a pid keep it. A feed with a document claims its pids with fresh items. A feed without one
 * claims the pids its existing catalogue items carry, and those items are kept. The existing items
 * are then walked in order, each claimed item placed once where it stood. Fresh items not yet
 * placed are appended in feed order.
 */
#include "feeds/FeedCatalogMerge.h"

#include <unordered_map>
#include <unordered_set>

#include "feeds/FeedAddress.h"

namespace wendrake {
namespace {

// Returns the value of the first attribute with that name, or nothing if there is none.
std::optional<std::string> Attribute(const ItemAttributes& item, std::string_view name) {
  for (const auto& [key, value] : item)
    if (key == name) return value;
  return std::nullopt;
}

// Nothing for a package the feed may not name (a local file from a remote feed).
// Takes the add-on's texts but its pid.
std::optional<ItemAttributes> FeedItem(const std::string& feed, const PackageAddresses& packages, FeedAddOn& addOn) {
  auto url = packages.Resolve(addOn.url);
  if (!url) return std::nullopt;
  ItemAttributes item;
  item.reserve(10);
  item.emplace_back("pid", addOn.pid);
  item.emplace_back("ver", std::move(addOn.version));
  item.emplace_back("PlugName", std::move(addOn.folder));
  item.emplace_back("name", std::move(addOn.name));
  item.emplace_back("seq", std::to_string(addOn.seq));
  item.emplace_back("length", std::to_string(addOn.length));
  item.emplace_back("sha256", std::move(addOn.sha256));
  item.emplace_back("url", std::move(*url));
  item.emplace_back("feed", feed);
  item.emplace_back("changelog", std::move(addOn.changelog));
  return item;
}

struct Claim {
  std::size_t feed = 0;  // index into the feeds
  std::optional<ItemAttributes> fresh;  // nothing: the feed's item there stays
};

}  // namespace

bool MergeFeedOffers(CatalogDocument& catalog, std::vector<FeedOffers> feeds) {
  const auto existing = catalog.ContainerItems();
  if (!existing) return false;

  std::unordered_map<std::string, Claim> claims;
  for (std::size_t i = 0; i < feeds.size(); ++i) {
    if (feeds[i].document) {
      const PackageAddresses packages(feeds[i].address);
      claims.reserve(claims.size() + feeds[i].document->addons.size());
      for (FeedAddOn& addOn : feeds[i].document->addons)
        if (auto item = FeedItem(feeds[i].address, packages, addOn)) claims.try_emplace(addOn.pid, Claim{i, std::move(item)});
      continue;
    }
    // When a feed has no document, its earlier items whose "feed" matches its address keep their
    // pids claimed.
    for (const ItemAttributes& item : *existing) {
      const auto pid = Attribute(item, "pid");
      if (pid && Attribute(item, "feed") == feeds[i].address) claims.try_emplace(*pid, Claim{i, std::nullopt});
    }
  }

  std::vector<ItemAttributes> merged;
  merged.reserve(existing->size() + claims.size());
  std::unordered_set<std::string> placed;
  placed.reserve(claims.size());
  for (const ItemAttributes& item : *existing) {
    const auto pid = Attribute(item, "pid");
    const auto feed = Attribute(item, "feed");
    const auto claim = pid ? claims.find(*pid) : claims.end();
    if (claim == claims.end()) {
      // An unclaimed item stays only if it came from no feed. Items from feeds no longer trusted,
      // or that a feed stopped offering, are dropped.
      if (!feed) merged.push_back(item);
      continue;
    }
    // Pages take the first item of a pid: one is enough, where the first stood.
    if (placed.contains(*pid)) continue;
    if (claim->second.fresh) {
      merged.push_back(std::move(*claim->second.fresh));
      placed.insert(*pid);
    } else if (feed == feeds[claim->second.feed].address) {
      merged.push_back(item);
      placed.insert(*pid);
    }
  }
  // Pids that had no item in the catalogue yet are appended in feed order, then in the order each
  // document lists them.
  for (std::size_t i = 0; i < feeds.size(); ++i) {
    if (!feeds[i].document) continue;
    for (const FeedAddOn& addOn : feeds[i].document->addons) {
      const auto claim = claims.find(addOn.pid);
      if (claim == claims.end() || claim->second.feed != i || !claim->second.fresh || placed.contains(addOn.pid)) continue;
      merged.push_back(std::move(*claim->second.fresh));
      placed.insert(addOn.pid);
    }
  }
  return catalog.ReplaceContainerItems(merged);
}

}  // namespace wendrake
