/*
 * Finds, renames and settles the manifest of an add-on folder; its name switches the add-on on or
 * off, and the game matches it without regard to case. FindManifest and RenameManifest work on
 * paths. StateOfManifest and SettleManifest work on a folder descriptor through ManifestsIn, which
 * sorts the spellings so the choice among them is stable. ManifestField reads one "## name: value"
 * line from a manifest's text.
 */
#include "addons/Manifest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "addons/FolderCarry.h"
#include "core/Text.h"
#include "platform/CaseInsensitivePath.h"

namespace wendrake {
namespace {

// Moves without ever replacing: a check beforehand could race with another writer.
int RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  const int error = errno;
  // File systems without RENAME_NOREPLACE: link() refuses an existing target too.
  if (error != EINVAL && error != ENOSYS) return error;
  // The link fallback briefly gives the file both names; when the old name cannot go, the new one
  // is removed again.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  if (::unlink(from.c_str()) != 0) {
    const int unlinkError = errno;
    ::unlink(to.c_str());
    return unlinkError;
  }
  return 0;
}

}  // namespace

std::optional<std::filesystem::path> FindManifest(const std::filesystem::path& folder, std::string_view name) {
  const std::filesystem::path manifest = ResolveWithoutCase(folder, std::filesystem::path(name));
  std::error_code error;
  // symlink_status counts a dangling link as present, so a broken link still blocks a rename onto
  // its name.
  if (!std::filesystem::exists(std::filesystem::symlink_status(manifest, error))) return std::nullopt;
  return manifest;
}

bool RenameManifest(const std::filesystem::path& folder, std::string_view from, std::string_view to) {
  const auto source = FindManifest(folder, from);
  if (!source) return false;
  // The game would see another spelling of the target as the same file.
  if (const auto existing = FindManifest(folder, to))
    throw ManifestRenameError("cannot rename the add-on manifest", *source, *existing, std::make_error_code(std::errc::file_exists));
  const std::filesystem::path target = folder / to;
  if (const int error = RenameNoReplace(*source, target); error != 0)
    throw ManifestRenameError("cannot rename the add-on manifest", *source, target, std::error_code(error, std::generic_category()));
  return true;
}

namespace {

bool IsActiveName(std::string_view name) { return EqualsIgnoreAsciiCase(name, kActiveManifest); }

// The manifests in a folder: entries of either name in any case that are no folder.
std::vector<std::string> ManifestsIn(int folderFd) {
  std::vector<std::string> manifests;
  for (std::string& name : ListFolder(folderFd)) {
    struct stat status {};
    // Links are not followed, so a link counts as a manifest even when it points at a folder;
    // entries that cannot be examined are skipped.
    if (IsManifestName(name) && ::fstatat(folderFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(status.st_mode))
      manifests.push_back(std::move(name));
  }
  // Stable choice among spellings of one name.
  std::ranges::sort(manifests);
  return manifests;
}

}  // namespace

bool IsManifestName(std::string_view name) { return IsActiveName(name) || EqualsIgnoreAsciiCase(name, kInactiveManifest); }

ManifestState StateOfManifest(int folderFd) {
  const std::vector<std::string> manifests = ManifestsIn(folderFd);
  // An active spelling outranks inactive ones, so a folder holding both reads as On.
  if (std::ranges::any_of(manifests, IsActiveName)) return ManifestState::On;
  return manifests.empty() ? ManifestState::Absent : ManifestState::Off;
}

bool SettleManifest(int folderFd, const std::optional<std::string>& kept, ManifestState state) {
  const std::vector<std::string> manifests = ManifestsIn(folderFd);
  if (manifests.empty()) return true;
  // Example: with RiftAddon.TOC and riftaddon.txt and no `kept`, the active RiftAddon.TOC is kept
  // and riftaddon.txt is unlinked; for state Off the kept one is then renamed to RiftAddon.txt.
  std::string keep = manifests.front();
  if (kept && std::ranges::find(manifests, *kept) != manifests.end())
    keep = *kept;
  else if (const auto active = std::ranges::find_if(manifests, IsActiveName); active != manifests.end())
    keep = *active;
  for (const std::string& name : manifests)
    if (name != keep && ::unlinkat(folderFd, name.c_str(), 0) != 0) return false;
  const bool on = state == ManifestState::Absent ? IsActiveName(keep) : state == ManifestState::On;
  // Another spelling of the right name is left as the game finds it.
  if (on == IsActiveName(keep)) return true;
  const std::string target(on ? kActiveManifest : kInactiveManifest);
  // Every other manifest spelling is already gone, so this rename replaces none of them.
  return ::renameat(folderFd, keep.c_str(), folderFd, target.c_str()) == 0;
}

std::optional<std::string> ManifestField(std::string_view manifest, std::string_view name) {
  constexpr std::string_view kSpaces = " \t\r";
  auto trim = [&](std::string_view text) {
    const size_t first = text.find_first_not_of(kSpaces);
    // Once find_first_not_of finds a character, find_last_not_of finds one too, so the length is
    // at least one.
    return first == std::string_view::npos ? std::string_view() : text.substr(first, text.find_last_not_of(kSpaces) - first + 1);
  };
  // Editors on Windows may start the file with a byte order mark.
  if (manifest.starts_with("\xEF\xBB\xBF")) manifest.remove_prefix(3);
  while (!manifest.empty()) {
    const size_t end = manifest.find('\n');
    std::string_view line = manifest.substr(0, end);
    // npos marks a last line without a newline; the whole rest is consumed, which ends the loop.
    manifest.remove_prefix(end == std::string_view::npos ? manifest.size() : end + 1);
    if (!line.starts_with("##")) continue;
    line = trim(line.substr(2));
    const size_t colon = line.find(':');
    // Example: "## Title : My Add-on \r" yields the name "Title" and the value "My Add-on"; a line
    // with spaces before "##" is skipped.
    if (colon == std::string_view::npos || !EqualsIgnoreAsciiCase(trim(line.substr(0, colon)), name)) continue;
    const std::string_view value = trim(line.substr(colon + 1));
    // A matching line with an empty value is passed over, and a later line may still supply the
    // value.
    if (!value.empty()) return std::string(value);
  }
  return std::nullopt;
}

}  // namespace wendrake
