#include "addons/FolderRemoval.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "addons/AddOnFolder.h"
#include "addons/AddOnSnapshots.h"
#include "addons/ConfinedFolder.h"
#include "addons/FolderCatalogItem.h"
#include "addons/PluginCatalog.h"
#include "core/Text.h"

namespace wendrake {
namespace {

// Opens the folder `name` of `parentFd` for listing and removal of its entries,
// adding the owner's rights it lacks; never through a link.
int OpenForEmptying(int parentFd, const char* name, mode_t mode) {
  int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == EACCES && ::fchmodat(parentFd, name, mode | S_IRWXU, AT_SYMLINK_NOFOLLOW) == 0)
    fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0 && (mode & S_IRWXU) != S_IRWXU) ::fchmod(fd, mode | S_IRWXU);
  return fd;
}

void RemoveFolder(int parentFd, const char* name, mode_t mode) {
  const int fd = OpenForEmptying(parentFd, name, mode);
  if (fd >= 0) {
    if (DIR* const folder = ::fdopendir(fd)) {
      std::vector<std::string> names;
      while (const dirent* entry = ::readdir(folder)) {
        const std::string_view entryName = entry->d_name;
        if (entryName != "." && entryName != "..") names.emplace_back(entryName);
      }
      for (const std::string& entryName : names) {
        struct stat status {};
        if (::fstatat(::dirfd(folder), entryName.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(status.st_mode))
          RemoveFolder(::dirfd(folder), entryName.c_str(), status.st_mode);
        else
          ::unlinkat(::dirfd(folder), entryName.c_str(), 0);
      }
      ::closedir(folder);
    } else {
      ::close(fd);
    }
  }
  ::unlinkat(parentFd, name, AT_REMOVEDIR);
}

// The top of a tree: a folder is emptied and removed, a link removed, anything else left.
void RemoveTop(int parentFd, const std::string& name) {
  struct stat status {};
  if (::fstatat(parentFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (S_ISLNK(status.st_mode))
    ::unlinkat(parentFd, name.c_str(), 0);
  else if (S_ISDIR(status.st_mode))
    RemoveFolder(parentFd, name.c_str(), status.st_mode);
}

// The add-on folder goes into a snapshot, with its catalogue item, instead of
// being deleted; a link goes itself, a file stays, and nothing there is nothing to
// do. False when what is there cannot be examined or kept: then nothing changed.
bool TakeAddOnFolder(const Installation& installation, const std::filesystem::path& addOns, const std::string& folderName) {
  // An add-on folder that is not there (an unmounted drive) or cannot be read has
  // its add-ons still, out of sight.
  const std::optional<ConfinedFolder> top = ConfinedFolder::Open(addOns);
  if (!top) return false;
  const std::string name = top->Spelling(folderName);
  struct stat status {};
  if (::fstatat(top->Fd(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (S_ISLNK(status.st_mode)) return ::unlinkat(top->Fd(), name.c_str(), 0) == 0;
  if (!S_ISDIR(status.st_mode)) return true;
  // An add-on that cannot leave its folder would be copied into a snapshot and stay.
  if (::faccessat(top->Fd(), ".", W_OK | X_OK, AT_EACCESS) != 0 || !KeepsSnapshots(installation)) return false;
  const BackupsLock hold(installation);
  return KeepSnapshot(installation, addOns / name, name, CatalogItemOfFolder(installation.CatalogPath(), name)).has_value();
}

}  // namespace

void DeleteFolderTree(const std::filesystem::path& path) {
  std::string text = path.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  const std::filesystem::path trimmed(text);
  const std::string name = trimmed.filename().string();
  if (name.empty() || name == "." || name == "..") return;
  const std::filesystem::path parent = trimmed.has_parent_path() ? trimmed.parent_path() : ".";
  const int parentFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parentFd < 0) return;
  RemoveTop(parentFd, name);
  ::close(parentFd);
}

std::int32_t RemovePlugfolder(const PageHost& view, std::u16string_view folderName, std::u16string_view pid) {
  if (!IsSingleName(folderName)) return 0;
  // Without a game folder there is nothing to delete; the catalogue item still goes.
  if (const std::optional<std::filesystem::path> addOns = AddOnFolder(view.Install(), u"")) {
    if (!TakeAddOnFolder(view.Install(), *addOns, ToUtf8(folderName))) return 0;
  }
  return PluginCatalog(view.Install()).RemovePlugin(pid) == 1 ? 1 : 0;
}

}  // namespace wendrake
