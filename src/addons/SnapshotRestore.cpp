#include "addons/SnapshotRestore.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "addons/AddOnFolder.h"
#include "addons/ConfinedFolder.h"
#include "addons/FolderCarry.h"
#include "addons/FolderCatalogItem.h"
#include "addons/StagedInstallation.h"
#include "core/Text.h"
#include "platform/UniqueFd.h"

namespace wendrake {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kJournalPrefix = ".restore-";

// What a restore is about to do, kept in Backups until it is done, so that a kill
// part way can be undone: the staged folder's identity tells whether it went live.
struct Journal {
  std::string folder;  // as the add-on folder spells it
  std::string staging;  // the staging folder's name in the add-on folder
  std::uint64_t device = 0, inode = 0;  // of the staged folder
  bool replaced = false;  // whether a folder stood there
  std::optional<CatalogItem> before;
};

bool WriteJournal(const fs::path& file, const Journal& journal) {
  g_autoptr(GKeyFile) keys = g_key_file_new();
  SetKeyBytes(keys, "Restore", "Folder", journal.folder);
  SetKeyBytes(keys, "Restore", "Staging", journal.staging);
  g_key_file_set_uint64(keys, "Restore", "Device", journal.device);
  g_key_file_set_uint64(keys, "Restore", "Inode", journal.inode);
  g_key_file_set_boolean(keys, "Restore", "Replaced", journal.replaced);
  WriteItemKeys(keys, journal.before);
  return g_key_file_save_to_file(keys, file.c_str(), nullptr);
}

std::optional<Journal> ReadJournal(int backupsFd, const std::string& name) {
  g_autoptr(GKeyFile) keys = g_key_file_new();
  if (!LoadKeys(backupsFd, name.c_str(), keys)) return std::nullopt;
  std::optional<std::string> folder = KeyBytes(keys, "Restore", "Folder"), staging = KeyBytes(keys, "Restore", "Staging");
  // Both are entries of the add-on folder, whatever the file says.
  if (!folder || !staging || !IsSingleName(*folder) || !IsSingleName(*staging)) return std::nullopt;
  return Journal{std::move(*folder),
                 std::move(*staging),
                 g_key_file_get_uint64(keys, "Restore", "Device", nullptr),
                 g_key_file_get_uint64(keys, "Restore", "Inode", nullptr),
                 g_key_file_get_boolean(keys, "Restore", "Replaced", nullptr) != FALSE,
                 ReadItemKeys(keys)};
}

bool IsStaged(const fs::path& path, const Journal& journal) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 && status.st_dev == journal.device && status.st_ino == journal.inode;
}

void Undo(const fs::path& addOns, const fs::path& catalog, const Journal& journal) {
  const fs::path live = addOns / journal.folder;
  // Not live: the kill came before the swap, or after the swap was undone.
  if (!IsStaged(live, journal)) return;
  const fs::path staging = addOns / journal.staging;
  std::error_code error;
  if (journal.replaced) {
    fs::path old = staging / "new" / journal.folder;
    if (!fs::exists(fs::symlink_status(old, error))) old = staging / "old" / journal.folder;
    // The old state already went into its snapshot: the restore had saved the catalogue and is done.
    if (!fs::exists(fs::symlink_status(old, error))) return;
    if (::renameat2(AT_FDCWD, old.c_str(), AT_FDCWD, live.c_str(), RENAME_EXCHANGE) != 0) {
      if (::rename(live.c_str(), (staging / "restored").c_str()) != 0 || ::rename(old.c_str(), live.c_str()) != 0) return;
    }
  } else if (::rename(live.c_str(), (staging / "restored").c_str()) != 0) {
    return;
  }
  SetCatalogItemOfFolder(catalog, journal.folder, journal.before);
}

}  // namespace

RestoreResult RestoreSnapshot(const Installation& installation, std::string_view folderName, std::string_view id,
                              const std::optional<SnapshotLimits>& limits) {
  const BackupsLock hold(installation);
  const std::optional<Snapshot> snapshot = FindSnapshot(installation, id);
  // What its description says is the folder is checked as any name of a folder in the add-on folder.
  if (!snapshot || !IsSingleName(snapshot->folderName) || !EqualsIgnoreAsciiCase(snapshot->folderName, folderName))
    return {RestoreOutcome::NoSuchSnapshot};
  const std::optional<fs::path> addOns = AddOnFolder(installation, u"");
  std::error_code error;
  if (!addOns || !fs::is_directory(*addOns, error)) return {RestoreOutcome::NoAddOnFolder};

  // The restored add-on is the player's to change, while the snapshot stays whole until
  // the restore is done (and for good when it fails): they share no file.
  std::optional<StagedInstallation> staged = StagedInstallation::Begin(*addOns);
  const std::optional<std::string> name = staged ? staged->StageFolder(SnapshotContent(installation, id), snapshot->folderName) : std::nullopt;
  struct stat stagedStatus {};
  if (!name || ::lstat(staged->NewState(*name).c_str(), &stagedStatus) != 0) return {RestoreOutcome::Failed};
  const fs::path catalog = installation.CatalogPath();
  const Journal journal{*name,
                        staged->Folder().filename().string(),
                        stagedStatus.st_dev,
                        stagedStatus.st_ino,
                        fs::exists(fs::symlink_status(*addOns / *name, error)),
                        CatalogItemOfFolder(catalog, *name)};
  const fs::path journalFile = BackupsFolder(installation) / (std::string(kJournalPrefix) + journal.staging);
  if (!WriteJournal(journalFile, journal)) return {RestoreOutcome::Failed};

  RestoreResult result{RestoreOutcome::Failed};
  if (staged->Commit()) {
    if (!SetCatalogItemOfFolder(catalog, *name, snapshot->item)) {
      staged->Revert();
    } else {
      result.outcome = RestoreOutcome::Restored;
      for (const StagedInstallation::Replaced& replaced : staged->ReplacedFolders()) {
        result.replacedId = KeepSnapshot(installation, replaced.oldState, replaced.name, journal.before, limits, id);
        if (!result.replacedId) result.outcome = RestoreOutcome::Failed;
      }
      // What cannot be kept is not replaced.
      if (result.outcome == RestoreOutcome::Failed) {
        staged->Revert();
        SetCatalogItemOfFolder(catalog, *name, journal.before);
      }
    }
  }
  fs::remove(journalFile, error);
  if (result.outcome != RestoreOutcome::Restored) return result;
  DiscardSnapshot(installation, id);
  return result;
}

void UndoKilledRestores(const Installation& installation) {
  const std::optional<fs::path> addOns = AddOnFolder(installation, u"");
  const fs::path backups = BackupsFolder(installation);
  const UniqueFd backupsFd(::open(backups.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (backupsFd.Get() < 0) return;
  for (const std::string& name : ListFolder(backupsFd.Get())) {
    if (!name.starts_with(kJournalPrefix)) continue;
    const std::string_view staging = std::string_view(name).substr(kJournalPrefix.size());
    // A journal, or the temporary file its save was killed writing: the staging name, a dot and six characters.
    const bool journalName = IsStagingFolderName(staging);
    const std::string_view tail = staging.size() > 7 ? staging.substr(staging.size() - 7) : std::string_view();
    const bool halfWritten = !journalName && tail.starts_with('.') && IsStagingFolderName(staging.substr(0, staging.size() - 7)) &&
                             std::ranges::all_of(tail.substr(1), [](char c) { return g_ascii_isalnum(c); });
    if (!journalName && !halfWritten) continue;
    const std::optional<Journal> journal = journalName ? ReadJournal(backupsFd.Get(), name) : std::nullopt;
    if (journal && addOns) Undo(*addOns, installation.CatalogPath(), *journal);
    // A link by this name goes itself; a folder is no journal and stays.
    ::unlinkat(backupsFd.Get(), name.c_str(), 0);
  }
}

}  // namespace wendrake
