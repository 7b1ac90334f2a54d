/*
 * Reads and refreshes the seq attribute of one catalogue item. SeqOf accepts only a whole,
 * non-negative number. MatchSeqToOffer copies the reference catalogue's seq only when that
 * catalogue lists the same version for the pid, and otherwise clears the item's own seq.
 */
#include "addons/InstalledSeq.h"

#include <charconv>
#include <system_error>

#include "addons/CatalogLock.h"

namespace wendrake {

std::optional<std::int64_t> SeqOf(const CatalogDocument& catalog, std::string_view pid) {
  const auto text = catalog.VersionedAttributeOf(pid, kSeqAttribute);
  if (!text) return std::nullopt;
  std::int64_t seq = 0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), seq);
  // Trailing text, as in "12a", or a negative number gives no seq at all.
  if (error != std::errc() || end != text->data() + text->size() || seq < 0) return std::nullopt;
  return seq;
}

void MatchSeqToOffer(CatalogDocument& catalog, std::string_view pid, const std::filesystem::path& referenceCatalog) {
  std::optional<std::string> seq;
  // No reference catalogue, no offer; and no lock file made beside one that is not there.
  if (std::error_code error; std::filesystem::exists(referenceCatalog, error)) {
    const CatalogLock lock(referenceCatalog, CatalogLock::Mode::Shared);
    const auto reference = CatalogDocument::Load(referenceCatalog);
    // The offered seq must itself parse, and the versions must be equal; otherwise `seq` stays
    // empty and the stored seq is removed.
    if (reference && SeqOf(*reference, pid) && reference->VersionOf(pid) == catalog.VersionOf(pid))
      seq = reference->VersionedAttributeOf(pid, kSeqAttribute);
  }
  catalog.SetVersionedAttributeOf(pid, kSeqAttribute, seq);
}

}  // namespace wendrake
