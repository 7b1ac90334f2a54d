/*
 * Turns the reference catalogue's items into offers and the installed catalogue into a map by pid,
 * and compares the two. Each file is read under a shared catalogue lock. An item is dropped when
 * it lacks a required attribute, its seq or length is not a whole number, or its PlugName is not a
 * single name. Standing compares by seq when the installed item has one, else by the version text.
 */
#include "feeds/AddOnOffer.h"

#include <charconv>
#include <system_error>

#include "addons/CatalogDocument.h"
#include "addons/CatalogLock.h"
#include "addons/InstalledSeq.h"
#include "addons/ConfinedFolder.h"

namespace wendrake {
namespace {

// The first attribute of that name wins; later duplicates are ignored.
std::optional<std::string> Attribute(const ItemAttributes& item, std::string_view name) {
  for (const auto& [key, value] : item)
    if (key == name) return value;
  return std::nullopt;
}

template <typename Number>
std::optional<Number> WholeNumber(const std::optional<std::string>& text) {
  Number number{};
  if (!text) return std::nullopt;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), number);
  // The whole text must be the number: "12a", an empty string and a leading "+" are rejected, as
  // is "-1" for an unsigned length.
  if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return number;
}

std::optional<AddOnOffer> OfferOf(const ItemAttributes& item) {
  AddOnOffer offer;
  // Copies a found attribute into the field and reports whether it was there.
  const auto text = [&](std::string_view name, std::string& into) {
    auto value = Attribute(item, name);
    if (value) into = std::move(*value);
    return value.has_value();
  };
  // Six attributes are required; the first one missing ends the check.
  if (!text("feed", offer.feed) || !text("pid", offer.pid) || !text("PlugName", offer.folder) || !text("ver", offer.version) ||
      !text("url", offer.url) || !text("sha256", offer.sha256))
    return std::nullopt;
  // Optional: a missing name or changelog stays empty.
  text("name", offer.name);
  text("changelog", offer.changelog);
  const auto seq = WholeNumber<std::int64_t>(Attribute(item, "seq"));
  const auto length = WholeNumber<std::uint64_t>(Attribute(item, "length"));
  // A PlugName that is not a single name drops the whole offer.
  if (!seq || !length || !IsSingleName(offer.folder)) return std::nullopt;
  offer.seq = *seq;
  offer.length = *length;
  return offer;
}

}  // namespace

std::optional<std::vector<AddOnOffer>> ReadOffers(const Installation& installation) {
  const std::filesystem::path file = installation.ReferenceCatalogPath();
  // A missing catalogue means no offers rather than a failure; an error from exists counts as
  // missing too.
  if (std::error_code error; !std::filesystem::exists(file, error)) return std::vector<AddOnOffer>{};
  // The lock is held through the load and released at the end of the scope.
  const CatalogLock lock(file, CatalogLock::Mode::Shared);
  const auto catalog = CatalogDocument::Load(file);
  const auto items = catalog ? catalog->ContainerItems() : std::nullopt;
  if (!items) return std::nullopt;
  std::vector<AddOnOffer> offers;
  for (const ItemAttributes& item : *items)
    if (auto offer = OfferOf(item)) offers.push_back(std::move(*offer));
  return offers;
}

std::map<std::string, InstalledAddOn> ReadInstalledAddOns(const Installation& installation) {
  std::map<std::string, InstalledAddOn> installed;
  const std::filesystem::path file = installation.CatalogPath();
  if (std::error_code error; !std::filesystem::exists(file, error)) return installed;
  const CatalogLock lock(file, CatalogLock::Mode::Shared);
  const auto catalog = CatalogDocument::Load(file);
  if (!catalog) return installed;
  for (const CatalogItem& item : catalog->Items())
    if (item.pid && item.version && !installed.contains(*item.pid)) installed.emplace(*item.pid, InstalledAddOn{*item.version, SeqOf(*catalog, *item.pid)});
  return installed;
}

std::optional<InstalledAddOn> InstalledOf(const std::map<std::string, InstalledAddOn>& installed, std::string_view pid) {
  const auto found = installed.find(std::string(pid));
  if (found == installed.end()) return std::nullopt;
  return found->second;
}

OfferStanding Standing(const AddOnOffer& offer, const std::optional<InstalledAddOn>& installed) {
  if (!installed) return OfferStanding::NotInstalled;
  // With an installed seq of 7, an offer with seq 8 is Newer, 7 is Same and 6 is Older, whatever
  // the version strings say.
  if (installed->seq) return offer.seq > *installed->seq ? OfferStanding::Newer : offer.seq < *installed->seq ? OfferStanding::Older : OfferStanding::Same;
  // Without a seq, any version text that differs counts as Newer, even one that reads lower.
  return offer.version == installed->version ? OfferStanding::Same : OfferStanding::Newer;
}

}  // namespace wendrake
