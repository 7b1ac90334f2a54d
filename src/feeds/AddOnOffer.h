#pragma once
// What the feeds offer, as the last refresh wrote it into the reference
// catalogue, and how it stands against the installed add-on.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Installation.h"

namespace wendrake {

struct AddOnOffer {
  std::string pid;
  std::string name;
  std::string folder;  // PlugName: the add-on's folder, a single name
  std::string version;
  std::int64_t seq = 0;
  std::string url;  // absolute
  std::uint64_t length = 0;
  std::string sha256;
  std::string changelog;
  std::string feed;  // the normalised address of the feed that offers it
};

// Every complete offer of a feed in update.xml, in its order; nothing when the
// file cannot be read.
std::optional<std::vector<AddOnOffer>> ReadOffers(const Installation& installation);

struct InstalledAddOn {
  std::string version;
  std::optional<std::int64_t> seq;  // nothing when not installed from a feed's offer
};

// The catalogue's items by pid: the first item of each that has a version. Empty
// when there is no catalogue or it cannot be read.
std::map<std::string, InstalledAddOn> ReadInstalledAddOns(const Installation& installation);

std::optional<InstalledAddOn> InstalledOf(const std::map<std::string, InstalledAddOn>& installed, std::string_view pid);

enum class OfferStanding {
  NotInstalled,
  Newer,
  Same,
  Older,  // a downgrade: a restore of a snapshot, never an update
};

// By seq when the installed seq is known; otherwise any other version is newer.
OfferStanding Standing(const AddOnOffer& offer, const std::optional<InstalledAddOn>& installed);

}  // namespace wendrake
