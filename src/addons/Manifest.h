#pragma once
// The manifest of an add-on folder: RiftAddon.toc while the add-on is switched on,
// RiftAddon.txt while it is off. The game (under Wine) finds it without regard to
// case, so "riftaddon.toc" is its RiftAddon.toc as well.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace wendrake {

inline constexpr std::string_view kActiveManifest = "RiftAddon.toc";
inline constexpr std::string_view kInactiveManifest = "RiftAddon.txt";

// A manifest that could not be renamed; path1 is the manifest, path2 the name it
// was to take.
class ManifestRenameError : public std::filesystem::filesystem_error {
 public:
  using std::filesystem::filesystem_error::filesystem_error;
};

// The entry of that name in the folder (file, folder or link), matched without
// regard to case when the exact name does not exist; nothing when there is none.
std::optional<std::filesystem::path> FindManifest(const std::filesystem::path& folder, std::string_view name);

// Renames the manifest `from` to the canonical spelling of `to`. False when the
// folder holds no `from`. Never replaces an existing `to` in any case spelling:
// throws ManifestRenameError instead, as for any other failed rename.
bool RenameManifest(const std::filesystem::path& folder, std::string_view from, std::string_view to);

// How the add-on stands by its manifest: on while it has a RiftAddon.toc.
enum class ManifestState { On, Off, Absent };
ManifestState StateOfManifest(int folderFd);

// Leaves exactly one manifest in the folder, under the name of `state` (Absent:
// the name the manifest has): the one named `kept` when given, else the active
// one, else the inactive one. Nothing to do when the folder holds none; false when
// a name cannot be removed or renamed.
bool SettleManifest(int folderFd, const std::optional<std::string>& kept, ManifestState state);

// Whether an entry's name is one of the manifest's, in any case.
bool IsManifestName(std::string_view name);

// The value a manifest's text states on its "## <name>: value" line (the name in
// any case), without the spaces around it; nothing when no line states one.
std::optional<std::string> ManifestField(std::string_view manifest, std::string_view name);

}  // namespace wendrake
