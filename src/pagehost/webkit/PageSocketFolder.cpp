/*
 * Makes the private folder that holds a listening socket, and clears such folders left by
 * processes that have died. The constructor first clears dead folders under each candidate parent,
 * then creates a folder with mode 0700 and takes an exclusive lock on it through a descriptor kept
 * open for the object's whole life. ClearDeadSocketFolders judges a folder abandoned exactly when
 * it can take that same lock. The destructor removes the socket, then the folder, then closes the
 * descriptor, which releases the lock.
 */
#include "pagehost/webkit/PageSocketFolder.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

#include "pagehost/wire/PageWire.h"

namespace wendrake {
namespace {

// With the six characters below, names are 9 + 6 = 15 long; sizeof counts the terminating NUL,
// hence the minus one.
constexpr char kPrefix[] = "wendrake-";
// g_mkdtemp's six random characters.
constexpr std::size_t kNameLength = sizeof kPrefix - 1 + 6;

// Both tests must pass: "wendrake-ab" has the prefix but only 11 characters, so it is skipped.
bool OfOurMaking(const char* name) { return std::string_view(name).starts_with(kPrefix) && std::string_view(name).size() == kNameLength; }

// Whether the folder holds a socket named `socketName` and nothing else.
bool HoldsASocketAlone(int folder, const std::string& socketName) {
  struct stat info {};
  // AT_SYMLINK_NOFOLLOW judges a link by itself, so a link to a socket fails S_ISSOCK.
  if (::fstatat(folder, socketName.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISSOCK(info.st_mode)) return false;
  // Lists the folder through its own descriptor, not by path, so the listing is of the folder just
  // checked; on success fdopendir owns the descriptor and closedir releases it.
  const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* entries = listing < 0 ? nullptr : ::fdopendir(listing);
  if (!entries) {
    if (listing >= 0) ::close(listing);
    return false;
  }
  bool alone = true;
  while (const dirent* entry = ::readdir(entries)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != ".." && name != socketName) alone = false;
  }
  ::closedir(entries);
  return alone;
}

}  // namespace

void ClearDeadSocketFolders(const std::string& parent, const std::string& socketName) {
  const int parentFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parentFd < 0) return;
  DIR* entries = ::fdopendir(parentFd);
  if (!entries) {
    ::close(parentFd);
    return;
  }
  while (const dirent* entry = ::readdir(entries)) {
    if (!OfOurMaking(entry->d_name)) continue;
    // O_NOFOLLOW makes a link with a matching name fail to open, so it is skipped.
    const int folder = ::openat(parentFd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) continue;
    // The owner must be the effective user, and the lock is tried last; it is dropped when the
    // folder is closed below.
    struct stat info {};
    // Its maker locked it before it made the socket: a folder with a socket and
    // no lock is one whose maker has died.
    if (::fstat(folder, &info) == 0 && info.st_uid == ::geteuid() && HoldsASocketAlone(folder, socketName) && ::flock(folder, LOCK_EX | LOCK_NB) == 0) {
      ::unlinkat(folder, socketName.c_str(), 0);
      ::unlinkat(parentFd, entry->d_name, AT_REMOVEDIR);
    }
    ::close(folder);
  }
  ::closedir(entries);
}

PageSocketFolder::PageSocketFolder(const std::vector<std::string>& parents, const std::string& socketName, sockaddr_un& address) {
  std::string refused;
  for (const std::string& parent : parents) {
    ClearDeadSocketFolders(parent, socketName);
    std::string folder = parent + "/" + kPrefix + "XXXXXX";
    // Fills in the XXXXXX of `folder` in place; on failure errno gives the reason that is
    // collected.
    if (!g_mkdtemp_full(folder.data(), 0700)) {
      refused += " " + parent + " (" + g_strerror(errno) + ")";
      continue;
    }
    const std::string socketPath = folder + "/" + socketName;
    lockFd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // LOCK_NB makes a held lock fail at once instead of waiting.
    const bool locked = lockFd_ >= 0 && ::flock(lockFd_, LOCK_EX | LOCK_NB) == 0;
    // SocketAddress refuses a path too long for sockaddr_un, so the next parent is tried.
    if (locked && wire::SocketAddress(socketPath, address)) {
      folder_ = folder;
      socketPath_ = socketPath;
      return;
    }
    refused += " " + parent + (locked ? " (too long a path for a socket)" : " (cannot lock its folder)");
    if (lockFd_ >= 0) ::close(lockFd_);
    lockFd_ = -1;
    // The folder is still empty here, so removing it leaves nothing behind.
    g_rmdir(folder.c_str());
  }
  throw std::runtime_error("no folder for the page channel's socket:" + refused);
}

// Reached only for a made folder, since the constructor otherwise throws; the socket goes first
// because rmdir needs an empty folder.
PageSocketFolder::~PageSocketFolder() {
  g_unlink(socketPath_.c_str());
  g_rmdir(folder_.c_str());
  ::close(lockFd_);
}

}  // namespace wendrake
