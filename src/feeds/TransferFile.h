#pragma once
// A download's file: written under a temporary name in its target folder, given
// its real name only by the caller once the bytes are verified. Removed when
// its owner goes without naming it; a kill leaves the temporary name, which
// RemoveTransferLeftovers recognises by the process that made it.
#include <filesystem>
#include <optional>

#include "platform/UniqueFd.h"

namespace wendrake {

class TransferFile {
 public:
  // An empty, open file ".wendrake-download-<pid>-XXXXXX" in the folder.
  static std::optional<TransferFile> Create(const std::filesystem::path& folder);

  TransferFile() = default;
  TransferFile(TransferFile&& other) noexcept;
  TransferFile& operator=(TransferFile&& other) noexcept;
  ~TransferFile();

  explicit operator bool() const { return !path_.empty(); }
  const std::filesystem::path& Path() const { return path_; }

  // Empties the file for another attempt.
  bool Rewind();
  bool Write(const char* bytes, std::size_t size);
  // Syncs and closes the file, so what is named later is on the disk.
  bool Finish();

  // Renames the file to name (in the same file system, normally the same
  // folder), replacing what was there in one step; the file is then no longer
  // this object's to remove.
  bool CommitAs(const std::filesystem::path& name);

 private:
  TransferFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  void Remove();

  std::filesystem::path path_;
  UniqueFd fd_;
};

// Removes the temporary downloads in the folder whose process has ended.
void RemoveTransferLeftovers(const std::filesystem::path& folder);

}  // namespace wendrake
