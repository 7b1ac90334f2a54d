#pragma once
// SHA-256 in lower-case hex, as feeds name their packages' hashes; fed piece by
// piece so a download is hashed as it streams to disk.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nettle/sha2.h>

namespace wendrake {

class Sha256 {
 public:
  Sha256();
  void Update(std::string_view bytes);
  // The digest of everything fed; the hasher starts afresh after it.
  std::string HexDigest();

 private:
  sha256_ctx context_;
};

std::string Sha256Hex(std::string_view bytes);

struct FileDigest {
  std::uint64_t length = 0;
  std::string sha256;
};
// Read in pieces, whatever its size; nothing when it is no readable regular file.
std::optional<FileDigest> DigestFile(const std::filesystem::path& file);

}  // namespace wendrake
