/*
 * Takes a flock lock on a file and makes sure the path still names the locked inode once the lock
 * is held. Writers replace the file by rename, so a lock on the old inode would guard nothing. The
 * lock lives as long as the move-only owner of the descriptor.
 */
#include "platform/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/RegularFile.h"

namespace wendrake {

std::optional<FileLock> FileLock::Acquire(const std::filesystem::path& file, int openFlags, Mode mode) {
  for (;;) {
    const int fd = OpenRegularFile(file, openFlags).Release();
    if (fd < 0) return std::nullopt;
    int locked;
    // flock may block for a long time, so a signal interrupting it is retried rather than reported
    // as failure.
    while ((locked = ::flock(fd, mode == Mode::Exclusive ? LOCK_EX : LOCK_SH)) != 0 && errno == EINTR) {
    }
    struct stat held {};
    if (locked != 0 || ::fstat(fd, &held) != 0) {
      ::close(fd);
      return std::nullopt;
    }
    struct stat named {};
    // A matching device and inode prove the lock is on the file the path names now; otherwise the
    // loop reopens and locks again.
    if (::stat(file.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino) return FileLock(fd);
    // Replaced or removed while we waited: the lock must be on what the path names now.
    ::close(fd);
  }
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

// The descriptor already held is closed before taking over the other's, so it is not leaked.
FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<std::string> FileLock::ReadAll(std::size_t maxBytes) const { return ReadOpenFile(fd_, maxBytes); }

}  // namespace wendrake
