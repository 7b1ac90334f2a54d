/*
 * Connects the snapshot calls pages make to the installation's snapshot store. Each method takes
 * the PageHost's installation, converts between the UTF-16 texts pages use and the UTF-8 bytes on
 * disk, and turns results into flat texts or small integer codes. Nothing is held between calls.
 */
#include "addons/SnapshotMethods.h"

#include "addons/AddOnSnapshots.h"
#include "addons/SnapshotRestore.h"
#include "addons/SnapshotsKept.h"
#include "core/Text.h"

namespace wendrake {
namespace {

// Folder names are bytes on disk and texts in pages; they are compared as the page sees them.
bool IsOf(const Snapshot& snapshot, std::u16string_view folderName) { return EqualsIgnoreAsciiCase(ToUtf16(snapshot.folderName), folderName); }

}  // namespace

std::vector<std::u16string> GetSnapshots(const PageHost& view, std::u16string_view folderName) {
  std::vector<std::u16string> fields;
  for (const Snapshot& snapshot : ListSnapshots(view.Install())) {
    // An empty folder name lists every add-on; otherwise snapshots of other folders are skipped.
    if (!folderName.empty() && !IsOf(snapshot, folderName)) continue;
    const bool hasItem = snapshot.item.has_value();
    // Six texts per snapshot are appended in one flat list, so the page reads them in groups of
    // six. The taken time is divided by 1000 with integer division, so 12345 becomes "12".
    fields.insert(fields.end(),
                  {ToUtf16(snapshot.id), ToUtf16(snapshot.folderName), ToUtf16(std::to_string(snapshot.taken / 1000)), hasItem ? u"1" : u"0",
                   hasItem ? ToUtf16(snapshot.item->pid.value_or("")) : u"", hasItem ? ToUtf16(snapshot.item->version.value_or("")) : u""});
  }
  return fields;
}

std::int32_t RestoreSnapshot(const PageHost& view, std::u16string_view folderName, std::u16string_view id) {
  const std::optional<Snapshot> snapshot = FindSnapshot(view.Install(), ToUtf8(id));
  // An id whose snapshot belongs to another folder answers kNoSuchSnapshot, just as an unknown id
  // does.
  if (!snapshot || !IsOf(*snapshot, folderName)) return kNoSuchSnapshot;
  // The snapshot's own folder name is passed on, not the page's spelling of it.
  switch (RestoreSnapshot(view.Install(), snapshot->folderName, snapshot->id).outcome) {
    case RestoreOutcome::Restored: return kRestored;
    case RestoreOutcome::NoSuchSnapshot: return kNoSuchSnapshot;
    case RestoreOutcome::NoAddOnFolder: return kNoAddOnFolder;
    // Failed leaves the switch and becomes kNotRestored.
    case RestoreOutcome::Failed: break;
  }
  return kNotRestored;
}

std::int32_t GetSnapshotsKept(const PageHost& view) { return static_cast<std::int32_t>(SnapshotLimitsOf(view.Install()).perAddOn); }

// The range check is done by the installation-level SetSnapshotsKept, and its bool becomes 1 or 0.
std::int32_t SetSnapshotsKept(const PageHost& view, std::int32_t perAddOn) { return SetSnapshotsKept(view.Install(), perAddOn) ? 1 : 0; }

}  // namespace wendrake
