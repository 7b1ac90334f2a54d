/*
 * Lists the folders in the game's add-on folder and describes each: whether its manifest is
 * switched on, and the Title and Version that manifest states. Every folder is reached through the
 * add-on folder's descriptor without following links. Names are sorted, then their catalogue items
 * are looked up in one call and paired with them by position.
 */
#include "addons/AddOnsOnDisk.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include "addons/AddOnFolder.h"
#include "addons/ConfinedFolder.h"
#include "addons/FolderCarry.h"
#include "addons/FolderCatalogItem.h"
#include "addons/Manifest.h"
#include "core/Text.h"
#include "platform/RegularFile.h"

namespace wendrake {
namespace {

// Manifests are a few lines; anything larger is no manifest the game reads either.
constexpr std::size_t kMostManifestBytes = 256 * 1024;

// Links to folders are not counted, because AT_SYMLINK_NOFOLLOW stats the link itself.
bool IsFolder(int parentFd, const std::string& name) {
  struct stat status {};
  return ::fstatat(parentFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode);
}

// The manifest's text under the name its state gives it, never through a link.
std::optional<std::string> ReadManifest(int folderFd, ManifestState state) {
  // Names match ignoring ASCII case; a match that is not a regular file, or cannot be read, leaves
  // the loop trying the next one.
  for (const std::string& name : ListFolder(folderFd)) {
    if (!EqualsIgnoreAsciiCase(name, state == ManifestState::On ? kActiveManifest : kInactiveManifest)) continue;
    const UniqueFd file = OpenRegularFileAt(folderFd, name, O_RDONLY | O_NOFOLLOW);
    if (const auto text = file.Get() < 0 ? std::nullopt : ReadOpenFile(file.Get(), kMostManifestBytes)) return text;
  }
  return std::nullopt;
}

AddOnOnDisk Describe(int parentFd, std::string name) {
  AddOnOnDisk addOn{.folderName = std::move(name)};
  const UniqueFd folder(::openat(parentFd, addOn.folderName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  // A folder that cannot be opened is still listed, by its name alone.
  if (folder.Get() < 0) return addOn;
  const ManifestState state = StateOfManifest(folder.Get());
  addOn.on = state == ManifestState::On;
  if (const auto manifest = state == ManifestState::Absent ? std::nullopt : ReadManifest(folder.Get(), state)) {
    addOn.title = ManifestField(*manifest, "Title");
    addOn.version = ManifestField(*manifest, "Version");
  }
  return addOn;
}

}  // namespace

std::vector<AddOnOnDisk> ListAddOnsOnDisk(const Installation& installation) {
  const auto path = AddOnFolder(installation, u"");
  const auto addOns = path ? ConfinedFolder::Open(*path) : std::nullopt;
  // No add-on folder, or one that cannot be opened, gives an empty list.
  if (!addOns) return {};
  std::vector<std::string> names;
  for (std::string& name : ListFolder(addOns->Fd()))
    if (IsFolder(addOns->Fd(), name)) names.push_back(std::move(name));
  std::ranges::sort(names);
  const auto items = CatalogItemsOfFolders(installation.CatalogPath(), names);
  std::vector<AddOnOnDisk> listed;
  for (size_t i = 0; i < names.size(); ++i) {
    listed.push_back(Describe(addOns->Fd(), names[i]));
    listed.back().item = items[i];
  }
  return listed;
}

}  // namespace wendrake
