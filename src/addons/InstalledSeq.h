#pragma once
// The release number (`seq`) of the installed version of an add-on, kept with its
// catalogue item when a feed offered that very version: only a higher one is an
// update, and a lower one a downgrade refused.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "addons/CatalogDocument.h"

namespace wendrake {

inline constexpr std::string_view kSeqAttribute = "seq";

// Nothing when the item has none, or none that is a whole number.
std::optional<std::int64_t> SeqOf(const CatalogDocument& catalog, std::string_view pid);

// After the item's version was set: the item gets the seq the reference catalogue
// offers for exactly that version, and loses any other.
void MatchSeqToOffer(CatalogDocument& catalog, std::string_view pid, const std::filesystem::path& referenceCatalog);

}  // namespace wendrake
