/*
 * Opens a file and keeps it only if the open descriptor is a regular file, and reads open files
 * whole within a byte limit, refusing rather than truncating. Each step reports through an
 * optional FileProblem, and ReadRegularFile chains OpenRegularFile and ReadOpenFile.
 */
#include "platform/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace wendrake {
namespace {

void Report(FileProblem* problem, FileProblem what) {
  // The pointer may be null, for callers that do not want the reason.
  if (problem) *problem = what;
}

}  // namespace

const char* Describe(FileProblem problem) {
  switch (problem) {
    case FileProblem::None: return "is readable";
    case FileProblem::CannotOpen: return "cannot be opened";
    case FileProblem::NotRegularFile: return "is not a regular file";
    case FileProblem::TooLarge: return "is too large";
    case FileProblem::CannotRead: return "cannot be read";
  }
  return "cannot be read";
}

UniqueFd OpenRegularFile(const std::filesystem::path& file, int flags, FileProblem* problem) {
  return OpenRegularFileAt(AT_FDCWD, file, flags, problem);
}

UniqueFd OpenRegularFileAt(int folderFd, const std::filesystem::path& file, int flags, FileProblem* problem) {
  // Opening a FIFO for reading waits for a writer; without blocking it does not.
  UniqueFd fd(::openat(folderFd, file.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666));
  if (fd.Get() < 0) {
    Report(problem, FileProblem::CannotOpen);
    return fd;
  }
  struct stat status {};
  // The type is checked on the open descriptor, not the path, so the file checked is the one that
  // is kept.
  if (::fstat(fd.Get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    Report(problem, FileProblem::NotRegularFile);
    return UniqueFd();
  }
  const int statusFlags = ::fcntl(fd.Get(), F_GETFL);
  // Blocking is restored, so later reads and writes wait as usual.
  if (statusFlags < 0 || ::fcntl(fd.Get(), F_SETFL, statusFlags & ~O_NONBLOCK) != 0) {
    Report(problem, FileProblem::CannotOpen);
    return UniqueFd();
  }
  Report(problem, FileProblem::None);
  return fd;
}

std::optional<std::string> ReadOpenFile(int fd, std::size_t maxBytes, FileProblem* problem) {
  std::string bytes;
  char buffer[65536];
  for (off_t offset = 0;;) {
    // Reading with pread from offset zero neither uses nor moves the descriptor's own offset.
    const ssize_t got = ::pread(fd, buffer, sizeof buffer, offset);
    // An interrupted read is retried.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      Report(problem, FileProblem::CannotRead);
      return std::nullopt;
    }
    if (got == 0) break;
    // Grown past the limit, whatever its size said when opened.
    if (bytes.size() + static_cast<std::size_t>(got) > maxBytes) {
      // With maxBytes 100, 60 bytes held and 50 more read, 110 exceeds 100, so nothing is
      // returned.
      Report(problem, FileProblem::TooLarge);
      return std::nullopt;
    }
    bytes.append(buffer, static_cast<std::size_t>(got));
    offset += got;
  }
  Report(problem, FileProblem::None);
  return bytes;
}

std::optional<std::string> ReadRegularFile(const std::filesystem::path& file, std::size_t maxBytes, FileProblem* problem) {
  const UniqueFd fd = OpenRegularFile(file, O_RDONLY, problem);
  if (fd.Get() < 0) return std::nullopt;
  return ReadOpenFile(fd.Get(), maxBytes, problem);
}

}  // namespace wendrake
