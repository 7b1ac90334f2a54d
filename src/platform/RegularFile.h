#pragma once
// Opening and reading files where anything may stand in their place: a FIFO, a
// device or a folder is refused at once rather than waited on or read without
// end, and a file longer than its limit is refused whole, never cut short.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/UniqueFd.h"

namespace wendrake {

enum class FileProblem { None, CannotOpen, NotRegularFile, TooLarge, CannotRead };

// For messages: "is not a regular file".
const char* Describe(FileProblem problem);

// open(2) with these flags, without waiting on a FIFO, kept only when it is a
// regular file (links are followed). Blocking reads and writes again once open.
UniqueFd OpenRegularFile(const std::filesystem::path& file, int flags, FileProblem* problem = nullptr);
// The same relative to an open folder, as openat(2) resolves it.
UniqueFd OpenRegularFileAt(int folderFd, const std::filesystem::path& file, int flags, FileProblem* problem = nullptr);

// The content of an open regular file from its start.
std::optional<std::string> ReadOpenFile(int fd, std::size_t maxBytes, FileProblem* problem = nullptr);

std::optional<std::string> ReadRegularFile(const std::filesystem::path& file, std::size_t maxBytes, FileProblem* problem = nullptr);

}  // namespace wendrake
