#pragma once
// OpenBSD signify's Ed25519 public keys and detached signatures: two lines, an
// "untrusted comment:" and the base64 of the algorithm ("Ed"), the key number
// and the key or signature. The key number only names the key; trust comes
// from the Ed25519 check alone.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace wendrake {

// A signature file is about 150 bytes; nothing legitimate comes near this.
inline constexpr std::size_t kMostSignatureBytes = 4 << 10;

using SignifyKeyNumber = std::array<std::uint8_t, 8>;

struct SignifyPublicKey {
  SignifyKeyNumber number{};
  std::array<std::uint8_t, 32> key{};
  // The base64 line, as the file and the trusted state hold it.
  std::string Encoded() const;
};

struct SignifySignature {
  SignifyKeyNumber number{};
  std::array<std::uint8_t, 64> signature{};
};

// Nothing unless the text is exactly a comment line and one strict base64 line
// (a final newline optional) of the right length and algorithm.
std::optional<SignifyPublicKey> ParseSignifyPublicKey(std::string_view text);
std::optional<SignifySignature> ParseSignifySignature(std::string_view text);
// The base64 line alone, as Encoded() gives it.
std::optional<SignifyPublicKey> DecodeSignifyPublicKey(std::string_view base64);

enum class SignatureCheck {
  Verified,
  Malformed,  // no signify signature, or larger than kMostSignatureBytes
  OtherKey,  // made by a key with another number
  Invalid,  // the key's number, but the message or signature was altered
};

SignatureCheck CheckSignifySignature(const SignifyPublicKey& key, std::string_view signatureFile, std::string_view message);

}  // namespace wendrake
