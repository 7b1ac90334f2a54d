#include "addons/AddOnSnapshots.h"

#include <fcntl.h>
#include <glib.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>

#include "addons/FolderCarry.h"
#include "addons/FolderRemoval.h"
#include "addons/SnapshotsKept.h"
#include "core/Text.h"
#include "platform/UniqueFd.h"

namespace wendrake {
namespace {

namespace fs = std::filesystem;

constexpr char kAbout[] = "snapshot.ini";
constexpr char kContent[] = "folder";
constexpr char kCopying[] = "folder.copying";
constexpr std::string_view kIncomingPrefix = ".incoming-";
constexpr std::string_view kDiscardPrefix = ".discard-";
// A description holds names and catalogue values, nothing near this.
constexpr off_t kMostKeyBytes = 1 << 20;

// Sorts as it was taken: 20261211-020512-123456, in UTC.
std::string IdOf(std::int64_t taken) {
  const time_t seconds = static_cast<time_t>(taken / G_USEC_PER_SEC);
  tm utc{};
  ::gmtime_r(&seconds, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d-%06lld", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min,
                utc.tm_sec, static_cast<long long>(taken % G_USEC_PER_SEC));
  return text;
}

// 20261211-020512-123456, as IdOf writes it.
bool IsSnapshotId(std::string_view name) {
  if (name.size() != 22) return false;
  for (size_t i = 0; i < name.size(); ++i)
    if (i == 8 || i == 15 ? name[i] != '-' : !g_ascii_isdigit(name[i])) return false;
  return true;
}

// The names only the program makes in Backups for work under way: a player's own
// dot-entries there (or in the folder Backups links to) are never taken for them.
bool IsLeftoverName(std::string_view name) {
  if (name.starts_with(kDiscardPrefix)) return IsSnapshotId(name.substr(kDiscardPrefix.size()));
  if (!name.starts_with(kIncomingPrefix)) return false;
  const std::string_view rest = name.substr(kIncomingPrefix.size());
  return rest.size() == 6 && std::ranges::all_of(rest, [](char c) { return g_ascii_isalnum(c); });
}

bool IsRealFolder(const fs::path& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::optional<Snapshot> ReadSnapshot(const fs::path& backups, const std::string& name) {
  // A snapshot is a folder the program made: a link in its place is never followed.
  const UniqueFd folder(::open((backups / name).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  g_autoptr(GKeyFile) about = g_key_file_new();
  if (folder.Get() < 0 || !LoadKeys(folder.Get(), kAbout, about)) return std::nullopt;
  std::optional<std::string> folderName = KeyBytes(about, "Snapshot", "Folder");
  if (!folderName) return std::nullopt;
  Snapshot snapshot{name, std::move(*folderName), ReadItemKeys(about), g_key_file_get_int64(about, "Snapshot", "Taken", nullptr),
                    g_key_file_get_uint64(about, "Snapshot", "Bytes", nullptr)};
  return snapshot;
}

// Moves `state` into `folder` as its content, or copies it there across file
// systems, under another name until the copy is whole: the content's name in a
// snapshot being made says it is all there.
bool TakeInto(const fs::path& state, int folder, bool& copied) {
  const UniqueFd parent(::open(state.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const std::string name = state.filename().string();
  if (parent.Get() < 0) return false;
  copied = false;
  if (::renameat(parent.Get(), name.c_str(), folder, kContent) == 0) return true;
  struct stat status {};
  if (errno != EXDEV || ::fstatat(parent.Get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return false;
  copied = true;
  return CarryFolder(parent.Get(), name, folder, kCopying, status.st_mode) &&
         ::renameat(folder, kCopying, folder, kContent) == 0;
}

bool Describe(const fs::path& folder, const Snapshot& snapshot) {
  g_autoptr(GKeyFile) about = g_key_file_new();
  SetKeyBytes(about, "Snapshot", "Folder", snapshot.folderName);
  g_key_file_set_int64(about, "Snapshot", "Taken", snapshot.taken);
  g_key_file_set_uint64(about, "Snapshot", "Bytes", snapshot.bytes);
  WriteItemKeys(about, snapshot.item);
  return g_key_file_save_to_file(about, (folder / kAbout).c_str(), nullptr);
}

// The ids of `snapshots` (newest first) that the limits drop: the oldest first.
std::vector<std::string> OverLimits(const std::vector<Snapshot>& snapshots, const SnapshotLimits& limits) {
  std::vector<std::string> dropped;
  std::map<std::string, std::size_t> perAddOn;
  std::uint64_t bytes = 0;
  for (const Snapshot& snapshot : snapshots) {
    bytes += snapshot.bytes;
    if (++perAddOn[AsciiLowered(snapshot.folderName)] > limits.perAddOn || bytes > limits.totalBytes) {
      dropped.push_back(snapshot.id);
      bytes -= snapshot.bytes;
    }
  }
  return dropped;
}

// Gives the whole snapshot being made in `incoming` its id, after dropping the
// snapshots it puts over the limits (not counting `leaving`). Room is made before
// it takes its id, so that no kill leaves more than the limits allow; one that
// alone is over them is not kept.
std::optional<std::string> Admit(const Installation& installation, const fs::path& incoming, const Snapshot& coming, const SnapshotLimits& limits,
                                 std::string_view leaving) {
  std::vector<Snapshot> snapshots = ListSnapshots(installation);
  std::erase_if(snapshots, [&](const Snapshot& snapshot) { return snapshot.id == leaving; });
  snapshots.insert(snapshots.begin(), coming);
  const std::vector<std::string> dropped = OverLimits(snapshots, limits);
  if (std::ranges::find(dropped, coming.id) != dropped.end()) return std::nullopt;
  for (const std::string& id : dropped) DiscardSnapshot(installation, id);
  const fs::path backups = BackupsFolder(installation);
  for (std::int64_t at = coming.taken; at < coming.taken + 1000; ++at)
    if (::renameat2(AT_FDCWD, incoming.c_str(), AT_FDCWD, (backups / IdOf(at)).c_str(), RENAME_NOREPLACE) == 0) return IdOf(at);
  return std::nullopt;
}

// In Backups, made when missing; no snapshot (no folder) and no leftover (no dot),
// so neither listing nor clearing takes its lock file.
fs::path LockPlace(const Installation& installation) {
  const fs::path backups = BackupsFolder(installation);
  ::mkdir(backups.c_str(), 0700);
  return backups / "snapshots";
}

}  // namespace

bool LoadKeys(int folderFd, const char* name, GKeyFile* keys) {
  const UniqueFd file(::openat(folderFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat status {};
  if (file.Get() < 0 || ::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > kMostKeyBytes) return false;
  std::string bytes(static_cast<size_t>(status.st_size), '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t read = ::read(file.Get(), bytes.data() + got, bytes.size() - got);
    if (read < 0 && errno == EINTR) continue;
    if (read <= 0) return false;
    got += static_cast<size_t>(read);
  }
  return g_key_file_load_from_data(keys, bytes.data(), bytes.size(), G_KEY_FILE_NONE, nullptr);
}

void SetKeyBytes(GKeyFile* keys, const char* group, const char* key, std::string_view bytes) {
  g_autofree gchar* escaped = g_strescape(std::string(bytes).c_str(), nullptr);
  g_key_file_set_value(keys, group, key, escaped);
}

std::optional<std::string> KeyBytes(GKeyFile* keys, const char* group, const char* key) {
  g_autofree gchar* value = g_key_file_get_value(keys, group, key, nullptr);
  if (!value) return std::nullopt;
  g_autofree gchar* bytes = g_strcompress(value);
  return std::string(bytes);
}

void WriteItemKeys(GKeyFile* keys, const std::optional<CatalogItem>& item) {
  if (!item) return;
  SetKeyBytes(keys, "Item", "pid", *item->pid);
  SetKeyBytes(keys, "Item", "ver", *item->version);
  SetKeyBytes(keys, "Item", "PlugName", *item->folderName);
}

std::optional<CatalogItem> ReadItemKeys(GKeyFile* keys) {
  CatalogItem item{KeyBytes(keys, "Item", "pid"), KeyBytes(keys, "Item", "ver"), KeyBytes(keys, "Item", "PlugName")};
  if (!item.pid || !item.version || !item.folderName) return std::nullopt;
  return item;
}

fs::path BackupsFolder(const Installation& installation) { return installation.DataFolder() / "Backups"; }

bool KeepsSnapshots(const Installation& installation) {
  const fs::path backups = BackupsFolder(installation);
  std::error_code error;
  // Made with the first snapshot only, so that nothing that keeps none leaves a trace.
  if (!fs::exists(fs::symlink_status(backups, error))) return ::faccessat(AT_FDCWD, installation.DataFolder().c_str(), W_OK | X_OK, AT_EACCESS) == 0;
  // A link is followed: players move Backups to another disk that way.
  return fs::is_directory(fs::status(backups, error)) && ::faccessat(AT_FDCWD, backups.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

BackupsLock::BackupsLock(const Installation& installation) : lock_(LockPlace(installation), CatalogLock::Mode::Exclusive) {}

fs::path SnapshotContent(const Installation& installation, std::string_view id) { return BackupsFolder(installation) / std::string(id) / kContent; }

std::vector<Snapshot> ListSnapshots(const Installation& installation) {
  std::vector<Snapshot> snapshots;
  const fs::path backups = BackupsFolder(installation);
  std::error_code error;
  for (fs::directory_iterator it(backups, error), end; !error && it != end; it.increment(error)) {
    const std::string id = it->path().filename().string();
    if (!IsSnapshotId(id)) continue;
    if (auto snapshot = ReadSnapshot(backups, id)) snapshots.push_back(std::move(*snapshot));
  }
  std::ranges::sort(snapshots, [](const Snapshot& a, const Snapshot& b) { return a.taken != b.taken ? a.taken > b.taken : a.id > b.id; });
  return snapshots;
}

std::optional<Snapshot> FindSnapshot(const Installation& installation, std::string_view id) {
  // An id is one name in Backups, never a way out of it or to a half-made one.
  if (!IsSnapshotId(id)) return std::nullopt;
  return ReadSnapshot(BackupsFolder(installation), std::string(id));
}

std::optional<std::string> KeepSnapshot(const Installation& installation, const fs::path& state, std::string_view folderName,
                                        const std::optional<CatalogItem>& item, const std::optional<SnapshotLimits>& limits, std::string_view leaving) {
  const fs::path backups = BackupsFolder(installation);
  ::mkdir(backups.c_str(), 0700);
  std::string incoming = (backups / (std::string(kIncomingPrefix) + "XXXXXX")).string();
  if (!g_mkdtemp_full(incoming.data(), 0700)) return std::nullopt;
  const UniqueFd folder(::open(incoming.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Described before its content comes in, so that a kill once the content is
  // whole leaves a snapshot the next start finishes, not the state lost.
  const Snapshot coming{"", std::string(folderName), item, g_get_real_time(), FileBytesBelow(state)};
  bool copied = false;
  const bool taken = folder.Get() >= 0 && Describe(incoming, coming) && TakeInto(state, folder.Get(), copied);
  const std::optional<std::string> id = taken ? Admit(installation, incoming, coming, limits.value_or(SnapshotLimitsOf(installation)), leaving) : std::nullopt;
  if (!id && taken && !copied) ::rename((fs::path(incoming) / kContent).c_str(), state.c_str());
  if (!id) DeleteFolderTree(incoming);
  if (id && copied) DeleteFolderTree(state);
  return id;
}

void DiscardSnapshot(const Installation& installation, std::string_view id) {
  const fs::path backups = BackupsFolder(installation);
  const fs::path discarded = backups / (std::string(kDiscardPrefix) + std::string(id));
  // Out of sight first: a kill while its files go leaves nothing with an id.
  if (::rename((backups / std::string(id)).c_str(), discarded.c_str()) == 0) DeleteFolderTree(discarded);
}

bool ReturnSnapshot(const Installation& installation, std::string_view id, const fs::path& state) {
  const fs::path content = SnapshotContent(installation, id);
  bool back = ::rename(content.c_str(), state.c_str()) == 0;
  if (!back && errno == EXDEV) {
    const UniqueFd from(::open(content.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    const UniqueFd to(::open(state.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat status {};
    back = from.Get() >= 0 && to.Get() >= 0 && ::fstatat(from.Get(), kContent, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           CarryFolder(from.Get(), kContent, to.Get(), state.filename().string(), status.st_mode);
  }
  // Not back: the snapshot stays, so the old state is kept all the same.
  if (back) DiscardSnapshot(installation, id);
  return back;
}

void RemoveSnapshotLeftovers(const Installation& installation) {
  const fs::path backups = BackupsFolder(installation);
  std::vector<std::string> leftovers;
  std::error_code error;
  for (fs::directory_iterator it(backups, error), end; !error && it != end; it.increment(error))
    if (std::string name = it->path().filename().string(); IsLeftoverName(name)) leftovers.push_back(std::move(name));
  for (const std::string& name : leftovers) {
    // A snapshot whose content is all in only lacks its id.
    if (name.starts_with(kIncomingPrefix) && IsRealFolder(backups / name) && IsRealFolder(backups / name / kContent))
      if (const std::optional<Snapshot> whole = ReadSnapshot(backups, name); whole && Admit(installation, backups / name, *whole, {}, {})) continue;
    // Links and other files by these names go themselves; nothing they point to is touched.
    DeleteFolderTree(backups / name);
    fs::remove(backups / name, error);
  }
}

}  // namespace wendrake
