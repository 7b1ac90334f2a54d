/*
 * Copies a folder tree entry by entry through folder descriptors, never following a link below the
 * starting folders. Folders are made and recursed into, regular files get storage of their own by
 * clone, copy_file_range or read and write, and links are made again with the same target.
 * Anything else stops the copy with false. FileBytesBelow sums regular file sizes as the space a
 * carry may take, and ListFolder also serves ConfinedFolder::Spelling.
 */
#include "addons/FolderCarry.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/UniqueFd.h"

namespace wendrake {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

}  // namespace

std::uint64_t FileBytesBelow(const std::filesystem::path& folder) {
  std::uint64_t bytes = 0;
  std::error_code error;
  // A link or non-folder at `folder` gives 0; an error during the walk ends it with what was
  // counted so far.
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(folder, error))) return 0;
  for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    if (it->is_regular_file(error) && !it->is_symlink(error)) bytes += it->file_size(error);
  return bytes;
}

// Every name in the folder but "." and "..".
std::vector<std::string> ListFolder(int folderFd) {
  std::vector<std::string> names;
  // Reopened through "." so that fdopendir gets a descriptor of its own and closedir leaves the
  // caller's folderFd open.
  const int listing = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return names;
  DIR* const folder = ::fdopendir(listing);
  if (!folder) {
    ::close(listing);
    return names;
  }
  while (const dirent* entry = ::readdir(folder)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(folder);
  return names;
}

namespace {

// Kernels and file systems that cannot do a step answer one of these; the next, plainer way is taken.
bool CannotHere(int error) { return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP; }

bool ReadWrite(int in, int out) {
  // A 64 KiB buffer; a short write resumes where it stopped, and a write of zero bytes counts as
  // failure.
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(out, buffer + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return false;
      done += put;
    }
  }
}

// From both files' offsets on; a file system that cannot goes on with read and write.
bool CopyRange(int in, int out) {
  for (;;) {
    // Up to 1 GiB per call, repeated until it reports 0 at the end of input. Only an error in
    // CannotHere falls back to read and write, which goes on from the offsets already reached.
    const ssize_t put = ::copy_file_range(in, nullptr, out, nullptr, std::size_t{1} << 30, 0);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return CannotHere(errno) && ReadWrite(in, out);
    if (put == 0) return true;
  }
}

bool CopyFileContent(int fromFolder, const std::string& name, int toFolder, const struct stat& status) {
  const UniqueFd in(::openat(fromFolder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  // O_EXCL refuses an existing entry, a link placed there included, so nothing already present is
  // written through.
  const UniqueFd out(::openat(toFolder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, status.st_mode & 07777));
  if (in.Get() < 0 || out.Get() < 0) return false;
  // A clone shares storage only until either side is written; where there is none, a copy.
  if (::ioctl(out.Get(), FICLONE, in.Get()) != 0 && !CopyRange(in.Get(), out.Get())) return false;
  const timespec times[2] = {status.st_atim, status.st_mtim};
  // The mode is set again because openat's mode is narrowed by the umask; times come last, after
  // every write.
  return ::fchmod(out.Get(), status.st_mode & 07777) == 0 && ::futimens(out.Get(), times) == 0;
}

bool Carry(int fromFolder, const std::string& name, int toFolder);

}  // namespace

bool CarryFolder(int fromFolder, const std::string& fromName, int toFolder, const std::string& toName, mode_t mode) {
  // S_IRWXU is added so the new folder can be filled even when the source's mode lacks owner
  // write; the folder keeps that mode afterwards.
  if (::mkdirat(toFolder, toName.c_str(), (mode & 07777) | S_IRWXU) != 0) return false;
  const UniqueFd from(::openat(fromFolder, fromName.c_str(), kFolderFlags));
  const UniqueFd to(::openat(toFolder, toName.c_str(), kFolderFlags));
  if (from.Get() < 0 || to.Get() < 0) return false;
  // The first entry that fails stops the walk, and the entries carried before it stay.
  for (const std::string& entry : ListFolder(from.Get()))
    if (!Carry(from.Get(), entry, to.Get())) return false;
  return true;
}

namespace {

bool Carry(int fromFolder, const std::string& name, int toFolder) {
  struct stat status {};
  if (::fstatat(fromFolder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (S_ISDIR(status.st_mode)) return CarryFolder(fromFolder, name, toFolder, name, status.st_mode);
  if (S_ISREG(status.st_mode)) return CopyFileContent(fromFolder, name, toFolder, status);
  if (S_ISLNK(status.st_mode)) {
    // A link's st_size is its target length; the one extra byte shows a target that grew since
    // fstatat as a result that fills the buffer, which is then refused.
    std::string target(static_cast<size_t>(status.st_size) + 1, '\0');
    const ssize_t length = ::readlinkat(fromFolder, name.c_str(), target.data(), target.size());
    if (length < 0 || static_cast<size_t>(length) >= target.size()) return false;
    target.resize(static_cast<size_t>(length));
    return ::symlinkat(target.c_str(), toFolder, name.c_str()) == 0;
  }
  // A FIFO or the like stops the carrying.
  return false;
}

}  // namespace

}  // namespace wendrake
