/*
 * Wraps nettle's SHA-256 context to hash bytes in pieces and render the digest as lower-case hex,
 * either for a string in one go or for a file read in 64 KiB chunks.
 */
#include "feeds/Sha256.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>

#include "platform/RegularFile.h"

namespace wendrake {

Sha256::Sha256() { sha256_init(&context_); }

void Sha256::Update(std::string_view bytes) { sha256_update(&context_, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data())); }

std::string Sha256::HexDigest() {
  std::array<std::uint8_t, SHA256_DIGEST_SIZE> digest{};
  sha256_digest(&context_, digest.size(), digest.data());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (const std::uint8_t byte : digest) {
    // High nibble first, so byte 63 becomes "3f".
    hex += kHex[byte >> 4];
    hex += kHex[byte & 15];
  }
  return hex;
}

std::string Sha256Hex(std::string_view bytes) {
  Sha256 hasher;
  hasher.Update(bytes);
  return hasher.HexDigest();
}

std::optional<FileDigest> DigestFile(const std::filesystem::path& file) {
  const UniqueFd fd = OpenRegularFile(file, O_RDONLY | O_CLOEXEC);
  if (fd.Get() < 0) return std::nullopt;
  Sha256 hasher;
  FileDigest digest;
  std::array<char, 1 << 16> buffer{};
  for (;;) {
    const ssize_t got = ::read(fd.Get(), buffer.data(), buffer.size());
    // A read interrupted by a signal is retried rather than failing the digest.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    hasher.Update(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    // Counts the bytes actually hashed, so the length matches what the digest covers.
    digest.length += static_cast<std::uint64_t>(got);
  }
  digest.sha256 = hasher.HexDigest();
  return digest;
}

}  // namespace wendrake
