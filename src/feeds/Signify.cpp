/*
 * Parses signify public keys and detached signatures from text into fixed-size arrays, and checks
 * a message against them with nettle's Ed25519. Payload checks the two-line layout and the size
 * cap, decodes the second line with DecodeStrictBase64, and checks the decoded length and the "Ed"
 * tag. Split then copies the eight-byte key number and the key or signature out of those bytes.
 * CheckSignifySignature parses the signature, compares its key number with the key's, and only
 * then runs the Ed25519 check over the message.
 */
#include "feeds/Signify.h"

#include <nettle/eddsa.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include <glib.h>

namespace wendrake {
namespace {

constexpr std::string_view kCommentPrefix = "untrusted comment: ";
// Two bytes of "Ed" and an eight-byte key number, so a public key decodes to 10 + 32 = 42 bytes
// and a signature to 10 + 64 = 74.
constexpr std::size_t kHeaderBytes = 2 + 8;  // "Ed" and the key number

// GLib's decoder skips characters it does not know, so the text is checked first:
// only the alphabet, whole quads, padding at the end only.
std::optional<std::vector<std::uint8_t>> DecodeStrictBase64(std::string_view text) {
  // Valid base64 comes in whole quads. For example, 42 bytes encode to 56 characters with no
  // padding, and 74 bytes encode to 100 characters ending in one '='.
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  // The loop below skips only these trailing '=' characters. An '=' anywhere else, a space or a
  // '\r' fails the alphabet check.
  const std::size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
  for (std::size_t i = 0; i < text.size() - padding; ++i) {
    const char c = text[i];
    if (!g_ascii_isalnum(c) && c != '+' && c != '/') return std::nullopt;
  }
  // g_base64_decode reads a NUL-terminated string, and a string_view need not end in one.
  const std::string copy(text);
  gsize length = 0;
  g_autofree guchar* bytes = g_base64_decode(copy.c_str(), &length);
  if (!bytes) return std::nullopt;
  return std::vector<std::uint8_t>(bytes, bytes + length);
}

// The payload of a two-line signify file of exactly `size` bytes after the header.
std::optional<std::vector<std::uint8_t>> Payload(std::string_view text, std::size_t size) {
  // The size cap is checked before any parsing. Only the prefix of the comment line is checked;
  // the rest of that line is ignored.
  if (text.size() > kMostSignatureBytes || !text.starts_with(kCommentPrefix)) return std::nullopt;
  const std::size_t firstEnd = text.find('\n');
  if (firstEnd == std::string_view::npos) return std::nullopt;
  std::string_view line = text.substr(firstEnd + 1);
  // Only one final newline is allowed; any other newline left in the line rejects the text.
  if (line.ends_with('\n')) line.remove_suffix(1);
  if (line.find('\n') != std::string_view::npos) return std::nullopt;
  auto bytes = DecodeStrictBase64(line);
  // Matching the exact length guarantees that Split's copies stay inside the vector.
  if (!bytes || bytes->size() != kHeaderBytes + size || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') return std::nullopt;
  return bytes;
}

// Requires at least kHeaderBytes + N bytes, which Payload's length check ensures.
template <std::size_t N>
void Split(const std::vector<std::uint8_t>& bytes, SignifyKeyNumber& number, std::array<std::uint8_t, N>& rest) {
  std::copy_n(bytes.begin() + 2, number.size(), number.begin());
  std::copy_n(bytes.begin() + kHeaderBytes, N, rest.begin());
}

}  // namespace

// Rebuilds the same decoded layout that Payload accepts ("Ed", number, key), so
// DecodeSignifyPublicKey(Encoded()) gives the key back.
std::string SignifyPublicKey::Encoded() const {
  std::vector<std::uint8_t> bytes = {'E', 'd'};
  bytes.insert(bytes.end(), number.begin(), number.end());
  bytes.insert(bytes.end(), key.begin(), key.end());
  g_autofree gchar* text = g_base64_encode(bytes.data(), bytes.size());
  // The std::string is built from the text before g_autofree frees it.
  return text;
}

std::optional<SignifyPublicKey> ParseSignifyPublicKey(std::string_view text) {
  const auto bytes = Payload(text, ED25519_KEY_SIZE);
  if (!bytes) return std::nullopt;
  SignifyPublicKey key;
  Split(*bytes, key.number, key.key);
  return key;
}

std::optional<SignifyPublicKey> DecodeSignifyPublicKey(std::string_view base64) {
  // The bare line is given a comment line made of the prefix alone, so it passes through the same
  // checks as a whole file.
  return ParseSignifyPublicKey(std::string(kCommentPrefix) + "\n" + std::string(base64));
}

std::optional<SignifySignature> ParseSignifySignature(std::string_view text) {
  const auto bytes = Payload(text, ED25519_SIGNATURE_SIZE);
  if (!bytes) return std::nullopt;
  SignifySignature signature;
  Split(*bytes, signature.number, signature.signature);
  return signature;
}

SignatureCheck CheckSignifySignature(const SignifyPublicKey& key, std::string_view signatureFile, std::string_view message) {
  const auto signature = ParseSignifySignature(signatureFile);
  if (!signature) return SignatureCheck::Malformed;
  // The key number is compared before any cryptography. A match only picks the key; it is not
  // itself trusted.
  if (signature->number != key.number) return SignatureCheck::OtherKey;
  const bool valid =
      ed25519_sha512_verify(key.key.data(), message.size(), reinterpret_cast<const std::uint8_t*>(message.data()), signature->signature.data()) == 1;
  return valid ? SignatureCheck::Verified : SignatureCheck::Invalid;
}

}  // namespace wendrake
