/*
 * Manages a download's temporary file: it is created with the process id in its name, written,
 * synced and closed, and then renamed by CommitAs. Ownership moves with the object. The destructor
 * and move assignment unlink any path the object still holds, and a committed or moved-from object
 * holds none. RemoveTransferLeftovers reads the process id back out of each name and removes the
 * files whose process no longer exists.
 */
#include "feeds/TransferFile.h"

#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>
#include <string_view>
#include <utility>

namespace wendrake {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPrefix = ".wendrake-download-";

// For example, ".wendrake-download-1234-aB3xYz" gives 1234. The name is rejected unless the digits
// are followed by '-' and form a positive number.
std::optional<pid_t> DownloadingProcess(std::string_view name) {
  if (!name.starts_with(kPrefix)) return std::nullopt;
  name.remove_prefix(kPrefix.size());
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
  if (error != std::errc() || end == name.data() + name.size() || *end != '-' || pid <= 0) return std::nullopt;
  return pid;
}

}  // namespace

std::optional<TransferFile> TransferFile::Create(const fs::path& folder) {
  // g_mkstemp_full replaces the XXXXXX in the buffer in place, so name then holds the real path.
  std::string name = (folder / (std::string(kPrefix) + std::to_string(::getpid()) + "-XXXXXX")).string();
  const int fd = g_mkstemp_full(name.data(), O_RDWR | O_CLOEXEC, 0644);
  if (fd < 0) return std::nullopt;
  return TransferFile(fs::path(name), fd);
}

// exchange leaves the source's path empty, so its destructor unlinks nothing.
TransferFile::TransferFile(TransferFile&& other) noexcept : path_(std::exchange(other.path_, {})), fd_(std::move(other.fd_)) {}

TransferFile& TransferFile::operator=(TransferFile&& other) noexcept {
  if (this != &other) {
    // Whatever file this object held is removed before it takes the other's.
    Remove();
    path_ = std::exchange(other.path_, {});
    fd_ = std::move(other.fd_);
  }
  return *this;
}

TransferFile::~TransferFile() { Remove(); }

// The descriptor is closed before the unlink, and clearing the path makes a second call do
// nothing.
void TransferFile::Remove() {
  fd_.Reset();
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
}

// Fails once Finish has closed the descriptor.
bool TransferFile::Rewind() { return fd_.Get() >= 0 && ::ftruncate(fd_.Get(), 0) == 0 && ::lseek(fd_.Get(), 0, SEEK_SET) == 0; }

bool TransferFile::Write(const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd_.Get(), bytes, size);
    // An interrupted write is retried, and a partial write continues with the rest of the bytes.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool TransferFile::Finish() {
  // The descriptor is closed even when the sync fails.
  const bool synced = fd_.Get() >= 0 && ::fsync(fd_.Get()) == 0;
  fd_.Reset();
  return synced;
}

bool TransferFile::CommitAs(const fs::path& name) {
  // On failure the path is kept, so the file is still removed with the object.
  if (path_.empty() || ::rename(path_.c_str(), name.c_str()) != 0) return false;
  fd_.Reset();
  path_.clear();
  return true;
}

void RemoveTransferLeftovers(const fs::path& folder) {
  std::error_code error;
  // Any error while listing the folder quietly ends the loop.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::optional<pid_t> pid = DownloadingProcess(it->path().filename().string());
    std::error_code removal;
    // A signal of 0 only probes whether the process exists. Only ESRCH counts as gone; EPERM means
    // the process exists under another user, so the file is kept.
    if (pid && ::kill(*pid, 0) != 0 && errno == ESRCH) fs::remove(it->path(), removal);
  }
}

}  // namespace wendrake
