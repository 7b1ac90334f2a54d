/*
 * Replaces a file's content by writing a hidden sibling temporary, syncing it and renaming it over
 * the target, then syncing the folder. It also sweeps away temporaries that an interrupted
 * replacement left behind. Both operations find the same temporaries because both build the name
 * with TemporaryPrefix on the canonical target.
 */
#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/RegularFile.h"

namespace wendrake {
namespace {

// Loops because write may take only part of the bytes. A return of 0 counts as failure, so a write
// that never progresses cannot spin for ever.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

// Syncing the folder makes the rename itself durable, not just the file's data.
void SyncFolder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// For "settings.json" this gives ".settings.json.", to which mkostemp's six random characters are
// appended.
std::string TemporaryPrefix(const std::filesystem::path& target) { return "." + target.filename().string() + "."; }

}  // namespace

std::optional<std::string> ReadWholeFile(const std::filesystem::path& file) { return ReadRegularFile(file, kMostOwnFileBytes); }

bool ReplaceFileContent(const std::filesystem::path& file, std::string_view bytes) {
  std::error_code error;
  // Replace what a link points to, not the link.
  const std::filesystem::path target = std::filesystem::weakly_canonical(file, error);
  if (error) return false;

  // umask can only be read by setting it, so it is set to 0 and restored at once. With a umask of
  // 022 a new file gets 0644, as open with O_CREAT would give it.
  mode_t mode = 0666 & ~[] {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
  }();
  struct stat existing {};
  if (::stat(target.c_str(), &existing) == 0) {
    // Only a regular file we may write is replaced, and a FIFO there must not
    // make the probe wait for a reader.
    if (OpenRegularFile(target, O_WRONLY).Get() < 0) return false;
    // An existing file keeps its own permission and set-id bits instead of the umask default.
    mode = existing.st_mode & 07777;
  }

  std::string temporary = (target.parent_path() / TemporaryPrefix(target)).string() + "XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, bytes) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
  // A failed close can mean lost data, so it fails the replacement even when every earlier step
  // succeeded.
  ok = (::close(fd) == 0) && ok;
  // Renaming only after fsync means a crash leaves either the old content or the complete new one.
  ok = ok && ::rename(temporary.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(temporary.c_str());
    return false;
  }
  SyncFolder(target.parent_path());
  return true;
}

void RemoveStaleTemporaries(const std::filesystem::path& file) {
  std::error_code error;
  const std::filesystem::path target = std::filesystem::weakly_canonical(file, error);
  if (error) return;
  const std::string prefix = TemporaryPrefix(target);
  for (std::filesystem::directory_iterator it(target.parent_path(), error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    // mkostemp's six characters, nothing more.
    if (name.size() == prefix.size() + 6 && name.starts_with(prefix) && it->is_regular_file(error)) std::filesystem::remove(it->path(), error);
  }
}

}  // namespace wendrake
