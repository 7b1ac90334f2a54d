#pragma once
// What the trusted feeds offer, merged into the reference catalogue (update.xml)
// that the pages and add-on switching read. A feed's item carries, beside pid,
// ver, PlugName and name, the release's seq, length, sha256 and changelog, the
// package's full address (url) and the feed's (feed), so a download needs
// nothing else.
#include <optional>
#include <string>
#include <vector>

#include "addons/CatalogDocument.h"
#include "feeds/FeedDocument.h"

namespace wendrake {

struct FeedOffers {
  std::string address;  // normalised
  // Nothing when the feed offers nothing new this time (refused, stale, not
  // fetched): the items it put there earlier stay as they are.
  std::optional<FeedDocument> document;
};

// `feeds` are every trusted feed in the order they were added: the first that
// offers a pid (or still holds it) has it. Items from no feed stay; items a
// feed put there that it, verified, no longer offers, or from a feed no longer
// trusted, go. False (the catalogue unchanged) when it has no `plugin` list.
// The feeds' texts move into the catalogue: a large feed is not copied.
bool MergeFeedOffers(CatalogDocument& catalog, std::vector<FeedOffers> feeds);

}  // namespace wendrake
