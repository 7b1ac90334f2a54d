#include "feeds/FeedCatalogMerge.h"

#include <map>
#include <set>

#include "feeds/FeedAddress.h"

namespace wendrake {
namespace {

std::optional<std::string> Attribute(const ItemAttributes& item, std::string_view name) {
  for (const auto& [key, value] : item)
    if (key == name) return value;
  return std::nullopt;
}

// Nothing for a package the feed may not name (a local file from a remote feed).
std::optional<ItemAttributes> FeedItem(const std::string& feed, const FeedAddOn& addOn) {
  const auto url = ResolvePackageAddress(feed, addOn.url);
  if (!url) return std::nullopt;
  return ItemAttributes{{"pid", addOn.pid},
                        {"ver", addOn.version},
                        {"PlugName", addOn.folder},
                        {"name", addOn.name},
                        {"seq", std::to_string(addOn.seq)},
                        {"length", std::to_string(addOn.length)},
                        {"sha256", addOn.sha256},
                        {"url", *url},
                        {"feed", feed},
                        {"changelog", addOn.changelog}};
}

struct Claim {
  std::size_t feed = 0;  // index into the feeds
  std::optional<ItemAttributes> fresh;  // nothing: the feed's item there stays
};

}  // namespace

bool MergeFeedOffers(CatalogDocument& catalog, const std::vector<FeedOffers>& feeds) {
  const auto existing = catalog.ContainerItems();
  if (!existing) return false;

  std::map<std::string, Claim> claims;
  for (std::size_t i = 0; i < feeds.size(); ++i) {
    if (feeds[i].document) {
      for (const FeedAddOn& addOn : feeds[i].document->addons)
        if (auto item = FeedItem(feeds[i].address, addOn)) claims.try_emplace(addOn.pid, Claim{i, std::move(item)});
      continue;
    }
    for (const ItemAttributes& item : *existing) {
      const auto pid = Attribute(item, "pid");
      if (pid && Attribute(item, "feed") == feeds[i].address) claims.try_emplace(*pid, Claim{i, std::nullopt});
    }
  }

  std::vector<ItemAttributes> merged;
  std::set<std::string> placed;
  for (const ItemAttributes& item : *existing) {
    const auto pid = Attribute(item, "pid");
    const auto feed = Attribute(item, "feed");
    const auto claim = pid ? claims.find(*pid) : claims.end();
    if (claim == claims.end()) {
      if (!feed) merged.push_back(item);
      continue;
    }
    // Pages take the first item of a pid: one is enough, where the first stood.
    if (placed.contains(*pid)) continue;
    if (claim->second.fresh) {
      merged.push_back(*claim->second.fresh);
      placed.insert(*pid);
    } else if (feed == feeds[claim->second.feed].address) {
      merged.push_back(item);
      placed.insert(*pid);
    }
  }
  for (std::size_t i = 0; i < feeds.size(); ++i) {
    if (!feeds[i].document) continue;
    for (const FeedAddOn& addOn : feeds[i].document->addons) {
      const auto claim = claims.find(addOn.pid);
      if (claim == claims.end() || claim->second.feed != i || !claim->second.fresh || placed.contains(addOn.pid)) continue;
      merged.push_back(*claim->second.fresh);
      placed.insert(addOn.pid);
    }
  }
  return catalog.ReplaceContainerItems(merged);
}

}  // namespace wendrake
