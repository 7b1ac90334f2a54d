/*
 * Builds the new state of each top-level add-on entry in a locked staging folder inside the add-on
 * folder, then swaps each into place with one rename and can swap it back. Begin makes the staging
 * folder with its "new" and "old" subfolders. Stage or StageFolder fills "new" and records each
 * touched entry in tops_. Commit writes the inode record and then places the entries in order,
 * putting back earlier ones on the first failure; Revert and ReplacedFolders rely on the placement
 * Commit chose for each entry. RemoveInstallLeftovers clears staging folders whose lock no process
 * holds, first returning or keeping old states a kill left behind.
 */
#include "addons/StagedInstallation.h"

#include <fcntl.h>
#include <glib.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <span>
#include <string_view>
#include <utility>

#include "addons/FolderCarry.h"
#include "addons/FolderRemoval.h"
#include "addons/ParallelExtraction.h"
#include "core/Text.h"
#include "platform/UniqueFd.h"

namespace wendrake {
namespace {

namespace fs = std::filesystem;

// Both Stage and RemoveInstallLeftovers recognise staging folders by this prefix.
constexpr std::string_view kStagingPrefix = ".wendrake-install-";
// O_NOFOLLOW makes the open fail when the last component is a link, so no step walks into a folder
// through a link.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// Lists the inode of each staged new state, one a line, when the old states are
// to be kept: after a kill, an entry of "new" not listed is an old state swapped out.
constexpr char kStagedRecord[] = "staged";

// Takes an exclusive flock. Without wait, a lock held elsewhere makes it fail at once instead of
// blocking.
bool HoldsLock(int fd, bool wait) { return ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) == 0; }

// Compares device and inode, so a name that was removed or replaced after the descriptor was
// opened is noticed.
bool SameFolder(int parentFd, const std::string& name, int fd) {
  struct stat named {
  }, held{};
  return ::fstatat(parentFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &held) == 0 && named.st_dev == held.st_dev &&
         named.st_ino == held.st_ino;
}

// A link counts as existing, since the name itself is checked and not its target.
bool Exists(int folderFd, const std::string& name) {
  struct stat status {};
  return ::fstatat(folderFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

// Kernels and file systems without these flags (some FUSE ones) answer EINVAL.
bool Unsupported(int error) { return error == EINVAL || error == ENOSYS || error == ENOTSUP; }

}  // namespace

FolderNames FolderNames::Read(int folderFd) {
  FolderNames names;
  for (const std::string& name : ListFolder(folderFd)) names.Add(name);
  return names;
}

bool FolderNames::Contains(const std::string& name) const { return exact_.contains(name); }

// With "Foo" and "foo" both present, Spelling("FOO") answers "Foo", the smaller in byte order. A
// name with no match is returned unchanged.
std::string FolderNames::Spelling(const std::string& name) const {
  if (exact_.contains(name)) return name;
  const auto found = smallestByLowered_.find(AsciiLowered(name));
  return found == smallestByLowered_.end() ? name : found->second;
}

// Adding a name already present changes nothing. A new name becomes the spelling for its lowered
// form only when it sorts before the current spelling.
void FolderNames::Add(const std::string& name) {
  if (!exact_.insert(name).second) return;
  auto [slot, added] = smallestByLowered_.try_emplace(AsciiLowered(name), name);
  if (!added && name < slot->second) slot->second = name;
}

std::optional<StagedInstallation> StagedInstallation::Begin(const fs::path& addOns) {
  UniqueFd addOnsFd(::open(addOns.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (addOnsFd.Get() < 0) return std::nullopt;
  // Another process clearing leftovers may take a folder between its making and
  // its locking; then it is made anew.
  for (int attempt = 0; attempt < 3; ++attempt) {
    // mkdtemp fills the six X characters, which gives the shape IsStagingFolderName checks for.
    std::string path = (addOns / (std::string(kStagingPrefix) + "XXXXXX")).string();
    if (!g_mkdtemp_full(path.data(), 0700)) return std::nullopt;
    const std::string name = fs::path(path).filename().string();
    UniqueFd staging(::openat(addOnsFd.Get(), name.c_str(), kFolderFlags));
    // Blocks until the lock is held. From then on RemoveInstallLeftovers, which only tries the
    // lock, skips this folder.
    if (staging.Get() < 0 || !HoldsLock(staging.Get(), true)) return std::nullopt;
    // If the name now refers to a different folder, the one just locked was removed, so a new
    // attempt is made; after three attempts nothing is returned.
    if (!SameFolder(addOnsFd.Get(), name, staging.Get())) continue;
    // If either subfolder cannot be made, the partly made staging folder is removed.
    if (::mkdirat(staging.Get(), "new", 0700) != 0 || ::mkdirat(staging.Get(), "old", 0700) != 0) {
      DeleteFolderTree(addOns / name);
      return std::nullopt;
    }
    UniqueFd newFd(::openat(staging.Get(), "new", kFolderFlags));
    UniqueFd oldFd(::openat(staging.Get(), "old", kFolderFlags));
    return StagedInstallation(addOns, std::move(addOnsFd), name, std::move(staging), std::move(newFd), std::move(oldFd));
  }
  return std::nullopt;
}

StagedInstallation::StagedInstallation(fs::path addOns, UniqueFd addOnsFd, std::string name, UniqueFd stagingFd, UniqueFd newFd, UniqueFd oldFd)
    : addOns_(std::move(addOns)),
      addOnsFd_(std::move(addOnsFd)),
      name_(std::move(name)),
      stagingFd_(std::move(stagingFd)),
      newFd_(std::move(newFd)),
      oldFd_(std::move(oldFd)) {}

StagedInstallation::~StagedInstallation() {
  // Removed while still locked, so no other process takes it for a leftover meanwhile.
  if (stagingFd_.Get() >= 0) DeleteFolderTree(addOns_ / name_);
}

// Each folder's names are read once, then kept current through Add, so entries created while
// staging are seen by later lookups.
FolderNames& StagedInstallation::NamesIn(const std::string& relative, int folderFd) {
  auto found = names_.find(relative);
  if (found == names_.end()) found = names_.emplace(relative, FolderNames::Read(folderFd)).first;
  return found->second;
}

// The entry is recorded in tops_ before any check. It answers true when the name is free, when a
// non-folder will be replaced by a file, or when an existing folder was carried into new. A file
// where a folder is needed fails, and so does a folder where a file is needed.
bool StagedInstallation::PrepareTop(const std::string& name, bool asFolder) {
  tops_.push_back({name});
  struct stat status {};
  // A missing name is a new add-on; any other stat error fails.
  if (::fstatat(addOnsFd_.Get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  // A link stays the player's: nothing is installed through it, and only a file of the package replaces it.
  if (!S_ISDIR(status.st_mode)) return !asFolder;
  // The replaced folder's manifest state is remembered so that SettleManifests can switch the new
  // state the same way.
  if (const UniqueFd old(::openat(addOnsFd_.Get(), name.c_str(), kFolderFlags)); old.Get() >= 0) tops_.back().before = StateOfManifest(old.Get());
  return asFolder && CarryFolder(addOnsFd_.Get(), name, newFd_.Get(), name, status.st_mode);
}

bool StagedInstallation::Stage(const fs::path& archive, const std::vector<PackageEntry>& entries, NewAddOns newAddOns) {
  FolderNames& addOnNames = NamesIn("", addOnsFd_.Get());
  // By add-on folder: the manifest its package brings, as staged, if any.
  std::unordered_map<std::string, std::optional<std::string>> packagedManifests;
  std::vector<ExtractionJob> jobs;
  // A name the package holds twice gets its last entry, as writing them in turn would.
  std::unordered_map<std::string, size_t> jobOfName;
  std::unordered_set<std::string> prepared;
  // Entries of one folder mostly follow each other: its descriptor is kept for the next.
  std::span<const std::string> openParts;
  std::string relative;
  UniqueFd folder;
  for (const PackageEntry& entry : entries) {
    const bool isFolder = entry.info.isFolder;
    // The first part takes the add-on folder's existing spelling, so a package's "MyAddon" lands
    // in an existing "myaddon".
    const std::string top = addOnNames.Spelling(entry.parts.front());
    // A package may not write into a staging folder.
    if (top.starts_with(kStagingPrefix)) return false;
    // Each top is prepared once. An entry with more than one part makes its top a folder even
    // without a folder entry of its own.
    if (prepared.insert(top).second) {
      const bool topIsFolder = isFolder || entry.parts.size() > 1;
      if (!PrepareTop(top, topIsFolder)) return false;
      addOnNames.Add(top);
      // Registers the top with no manifest yet, so SettleManifests visits it even when the package
      // brings none.
      if (topIsFolder) packagedManifests[top];
    }

    // A folder entry opens all of its parts; a file entry opens all but its last part.
    const std::span<const std::string> folderParts = std::span(entry.parts).first(isFolder ? entry.parts.size() : entry.parts.size() - 1);
    // The open descriptor is reused while consecutive entries share a folder; otherwise the path
    // is walked again from new.
    if (folder.Get() < 0 || !std::ranges::equal(folderParts, openParts)) {
      // dup gives folder its own descriptor, so replacing folder never closes newFd_.
      folder.Reset(::dup(newFd_.Get()));
      relative.clear();
      openParts = {};
      for (size_t i = 0; i < folderParts.size(); ++i) {
        // Parts below the top are matched against the names of the folder reached so far.
        const std::string part = i == 0 ? top : NamesIn(relative, folder.Get()).Spelling(folderParts[i]);
        int next = ::openat(folder.Get(), part.c_str(), kFolderFlags);
        // A missing folder is made and opened. A file or link under that name makes openat fail,
        // and with it the whole stage.
        if (next < 0 && errno == ENOENT && ::mkdirat(folder.Get(), part.c_str(), 0777) == 0) {
          if (i > 0) NamesIn(relative, folder.Get()).Add(part);
          next = ::openat(folder.Get(), part.c_str(), kFolderFlags);
        }
        if (next < 0) return false;
        relative += (relative.empty() ? "" : "/") + part;
        folder.Reset(next);
      }
      openParts = folderParts;
    }
    if (isFolder) continue;

    const bool inTop = entry.parts.size() == 1;
    FolderNames* const names = inTop ? nullptr : &NamesIn(relative, folder.Get());
    const std::string leaf = inTop ? top : names->Spelling(entry.parts.back());
    ExtractionJob job{entry.index, &entry.info, relative, leaf};
    // Keyed by folder and leaf, for example "Addon/file.lua". A repeat overwrites the earlier job
    // in its slot and skips the checks already done for that name.
    const auto [earlier, first] = jobOfName.try_emplace(relative + "/" + leaf, jobs.size());
    if (!first) {
      jobs[earlier->second] = std::move(job);
      continue;
    }
    // What the name holds (a kept file or a link) is replaced; a folder is not.
    if (inTop || names->Contains(leaf)) {
      // An existing folder under the name fails the stage; a file or link there is unlinked before
      // extraction.
      struct stat status {};
      if (::fstatat(folder.Get(), leaf.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
          (S_ISDIR(status.st_mode) || ::unlinkat(folder.Get(), leaf.c_str(), 0) != 0))
        return false;
    }
    if (names) names->Add(leaf);
    // The active name wins when a package brings both.
    if (entry.parts.size() == 2 && IsManifestName(leaf)) {
      // A manifest counts only directly inside an add-on folder, that is, with two parts.
      std::optional<std::string>& packaged = packagedManifests[top];
      if (!packaged || EqualsIgnoreAsciiCase(leaf, kActiveManifest)) packaged = leaf;
    }
    jobs.push_back(std::move(job));
  }
  // Files are written only after the whole layout has succeeded, and manifests are settled only
  // after every file exists.
  return ExtractAll(archive, newFd_.Get(), jobs) && SettleManifests(packagedManifests, newAddOns);
}

// Tops absent from packagedManifests were files, not folders, and are skipped.
bool StagedInstallation::SettleManifests(const std::unordered_map<std::string, std::optional<std::string>>& packagedManifests, NewAddOns newAddOns) {
  for (const Top& top : tops_) {
    const auto packaged = packagedManifests.find(top.name);
    if (packaged == packagedManifests.end()) continue;
    const UniqueFd folder(::openat(newFd_.Get(), top.name.c_str(), kFolderFlags));
    if (folder.Get() < 0) return false;
    ManifestState state = top.before;
    // A new add-on stays Absent unless SwitchedOn was asked for.
    if (state == ManifestState::Absent && newAddOns == NewAddOns::SwitchedOn) state = ManifestState::On;
    if (!SettleManifest(folder.Get(), packaged->second, state)) return false;
  }
  return true;
}

// Tries three ways in order: an atomic exchange when both names exist, an atomic no-replace rename
// when the target is absent, and two plain renames through old where the kernel lacks these flags.
bool StagedInstallation::Place(Top& top) {
  if (::renameat2(newFd_.Get(), top.name.c_str(), addOnsFd_.Get(), top.name.c_str(), RENAME_EXCHANGE) == 0) {
    top.placement = Placement::Exchanged;
    return true;
  }
  // ENOENT with no live name means a new add-on. The placement is set before renaming so that
  // PutBack can move it back.
  if (errno == ENOENT && !Exists(addOnsFd_.Get(), top.name)) {
    top.placement = Placement::Added;
    if (::renameat2(newFd_.Get(), top.name.c_str(), addOnsFd_.Get(), top.name.c_str(), RENAME_NOREPLACE) == 0) return true;
    // A plain rename is used only when RENAME_NOREPLACE itself is unsupported.
    return Unsupported(errno) && ::renameat(newFd_.Get(), top.name.c_str(), addOnsFd_.Get(), top.name.c_str()) == 0;
  }
  // Any error other than missing flag support fails with nothing moved.
  if (!Unsupported(errno)) return false;
  // Without an atomic exchange the old state steps aside first; a kill between the
  // two renames is undone by RemoveInstallLeftovers.
  top.placement = Placement::SetAside;
  if (::renameat(addOnsFd_.Get(), top.name.c_str(), oldFd_.Get(), top.name.c_str()) != 0) return false;
  // If this second rename fails, the old state is moved straight back so the name holds what it
  // held.
  if (::renameat(newFd_.Get(), top.name.c_str(), addOnsFd_.Get(), top.name.c_str()) == 0) return true;
  ::renameat(oldFd_.Get(), top.name.c_str(), addOnsFd_.Get(), top.name.c_str());
  return false;
}

// Reverses what the placement records: an exchange is repeated, a set-aside is undone in two
// steps, and an addition goes back into new.
void StagedInstallation::PutBack(const Top& top) {
  switch (top.placement) {
    case Placement::Exchanged: ::renameat2(newFd_.Get(), top.name.c_str(), addOnsFd_.Get(), top.name.c_str(), RENAME_EXCHANGE); break;
    case Placement::SetAside:
      // The old state returns only once the new one has left its name.
      if (::renameat(addOnsFd_.Get(), top.name.c_str(), newFd_.Get(), top.name.c_str()) == 0)
        ::renameat(oldFd_.Get(), top.name.c_str(), addOnsFd_.Get(), top.name.c_str());
      break;
    case Placement::Added: ::renameat(addOnsFd_.Get(), top.name.c_str(), newFd_.Get(), top.name.c_str()); break;
  }
}

std::optional<std::string> StagedInstallation::StageFolder(const fs::path& from, const std::string& name) {
  // The name is spelled as the add-on folder has it. Only a real folder, not a link, is carried.
  const std::string top = NamesIn("", addOnsFd_.Get()).Spelling(name);
  tops_.push_back({top});
  const UniqueFd parent(::open(from.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat status {};
  const std::string fromName = from.filename().string();
  const bool staged = parent.Get() >= 0 && ::fstatat(parent.Get(), fromName.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode) &&
                      CarryFolder(parent.Get(), fromName, newFd_.Get(), top, status.st_mode);
  if (!staged) return std::nullopt;
  return top;
}

// Writes one inode per line, in tops_ order. A top missing from new fails the write, so Commit
// never starts without a full record.
bool StagedInstallation::RecordStaged() const {
  std::string record;
  for (const Top& top : tops_) {
    struct stat status {};
    if (::fstatat(newFd_.Get(), top.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return false;
    record += std::to_string(status.st_ino) + "\n";
  }
  return g_file_set_contents((Folder() / kStagedRecord).c_str(), record.data(), static_cast<gssize>(record.size()), nullptr);
}

bool StagedInstallation::Commit() {
  // The record is written before any swap, so after a kill any entry in new whose inode is not
  // listed is an old state that was swapped out.
  if (!RecordStaged()) return false;
  for (size_t placed = 0; placed < tops_.size(); ++placed) {
    // On failure, only the entries before the failing one are put back, latest first. For example,
    // if index 2 fails, tops 1 and then 0 return.
    if (Place(tops_[placed])) continue;
    while (placed-- > 0) PutBack(tops_[placed]);
    return false;
  }
  return true;
}

void StagedInstallation::Revert() {
  // Goes last to first, so later placements are undone before earlier ones.
  for (size_t placed = tops_.size(); placed-- > 0;) PutBack(tops_[placed]);
}

std::vector<StagedInstallation::Replaced> StagedInstallation::ReplacedFolders() const {
  std::vector<Replaced> replaced;
  for (const Top& top : tops_) {
    if (top.placement == Placement::Added) continue;
    // An exchanged old state sits in new under its name, and a set-aside one sits in old. Added
    // tops replaced nothing.
    const int holder = top.placement == Placement::Exchanged ? newFd_.Get() : oldFd_.Get();
    struct stat status {};
    // A link or a file the package replaced is no add-on folder.
    if (::fstatat(holder, top.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(status.st_mode)) continue;
    replaced.push_back({top.name, Folder() / (top.placement == Placement::Exchanged ? "new" : "old") / top.name});
  }
  return replaced;
}

namespace {

// The inodes a killed installation listed before its swaps; none when it listed none.
std::unordered_set<ino_t> StagedInodes(const fs::path& staging) {
  std::unordered_set<ino_t> inodes;
  g_autofree gchar* text = nullptr;
  if (!g_file_get_contents((staging / kStagedRecord).c_str(), &text, nullptr, nullptr)) return inodes;
  g_auto(GStrv) lines = g_strsplit(text, "\n", -1);
  // Lines that are not decimal numbers, including the empty one after the final newline, are
  // skipped.
  for (gchar** line = lines; *line; ++line)
    if (guint64 inode = 0; g_ascii_string_to_unsigned(*line, 10, 0, G_MAXUINT64, &inode, nullptr)) inodes.insert(static_cast<ino_t>(inode));
  return inodes;
}

bool IsFolder(int parentFd, const std::string& name, ino_t* inode = nullptr) {
  struct stat status {};
  // Only a real folder counts; a link to one does not.
  if (::fstatat(parentFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(status.st_mode)) return false;
  if (inode) *inode = status.st_ino;
  return true;
}

}  // namespace

bool IsStagingFolderName(std::string_view name) {
  if (!name.starts_with(kStagingPrefix)) return false;
  const std::string_view rest = name.substr(kStagingPrefix.size());
  // Exactly six ASCII letters or digits must follow the prefix.
  return rest.size() == 6 && std::ranges::all_of(rest, [](char c) { return g_ascii_isalnum(c); });
}

void RemoveInstallLeftovers(const fs::path& addOns, const KeepOldState& keepOldState) {
  const UniqueFd addOnsFd(::open(addOns.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (addOnsFd.Get() < 0) return;
  for (const std::string& name : ListFolder(addOnsFd.Get())) {
    if (!name.starts_with(kStagingPrefix)) continue;
    const UniqueFd staging(::openat(addOnsFd.Get(), name.c_str(), kFolderFlags));
    // A folder is handled only when its lock can be taken without waiting and the name still
    // refers to it, so a folder held by a running installation is left alone.
    if (staging.Get() < 0 || !HoldsLock(staging.Get(), false) || !SameFolder(addOnsFd.Get(), name, staging.Get())) continue;
    // Old states swapped out before the kill are kept as the installation would
    // have kept them; without a record of what was staged, none was swapped out.
    const std::unordered_set<ino_t> staged = StagedInodes(addOns / name);
    if (const UniqueFd old(::openat(staging.Get(), "old", kFolderFlags)); old.Get() >= 0)
      for (const std::string& setAside : ListFolder(old.Get())) {
        // A set-aside old state whose name is free goes back. If the name is taken, the old state
        // is kept only when a record shows the swaps had begun.
        if (!Exists(addOnsFd.Get(), setAside))
          ::renameat(old.Get(), setAside.c_str(), addOnsFd.Get(), setAside.c_str());
        else if (!staged.empty() && IsFolder(old.Get(), setAside))
          keepOldState(addOns / name / "old" / setAside, setAside);
      }
    // Folders in new whose inodes the record lists were never placed; any other folder there is an
    // old state brought in by an exchange.
    if (const UniqueFd swapped(::openat(staging.Get(), "new", kFolderFlags)); swapped.Get() >= 0 && !staged.empty())
      for (const std::string& entry : ListFolder(swapped.Get()))
        if (ino_t inode = 0; IsFolder(swapped.Get(), entry, &inode) && !staged.contains(inode)) keepOldState(addOns / name / "new" / entry, entry);
    // Whatever was neither moved back nor kept goes with the staging folder.
    DeleteFolderTree(addOns / name);
  }
}

}  // namespace wendrake
