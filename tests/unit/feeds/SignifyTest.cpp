// Signify keys and signatures as signify-openbsd makes them: verified over the
// exact bytes, and every other file or message refused.
#include <gtest/gtest.h>

#include <glib.h>

#include <string>
#include <vector>

#include "feeds/Signify.h"
#include "support/SignifyKey.h"
#include "support/TempInstallation.h"

namespace wendrake {
namespace {

// Checks ParseSignifySignature, ParseSignifyPublicKey and CheckSignifySignature against keys and
// signatures made by the SignifyKey helper. EditPayload rewrites the base64 line of a signature
// file, so a test can change single payload bytes and re-encode them. The cases here expect
// CheckSignifySignature to tell Verified, Invalid, OtherKey and Malformed apart.
constexpr std::string_view kMessage = "{\"feed\": \"demo\", \"version\": 7}\n";

// The signature file with its binary payload changed by `edit`.
std::string EditPayload(const std::string& file, const std::function<void(std::string&)>& edit) {
  // The payload is the second line, after the newline that ends the comment line.
  const std::size_t lineStart = file.find('\n') + 1;
  const std::string line = file.substr(lineStart, file.find('\n', lineStart) - lineStart);
  gsize length = 0;
  g_autofree guchar* bytes = g_base64_decode(line.c_str(), &length);
  std::string payload(reinterpret_cast<const char*>(bytes), length);
  edit(payload);
  g_autofree gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(payload.data()), payload.size());
  // Keeps the first line, puts the re-encoded payload after it and ends with a newline; anything
  // after the second line is dropped.
  return file.substr(0, lineStart) + encoded + "\n";
}

class Signify : public ::testing::Test {
 protected:
  testing::TempInstallation folder;
  testing::SignifyKey key{folder.Root(), "publisher"};
  testing::SignifyKey otherKey{folder.Root(), "other"};
  SignifyPublicKey pinned = *ParseSignifyPublicKey(key.PublicKeyText());
  std::string signature = key.Sign(kMessage);
};

TEST_F(Signify, VerifiesTheExactBytesSigned) {
  EXPECT_EQ(CheckSignifySignature(pinned, signature, kMessage), SignatureCheck::Verified);
  // Encoding a parsed key and decoding it again gives the same key bytes.
  EXPECT_EQ(DecodeSignifyPublicKey(pinned.Encoded())->key, pinned.key);

  // Flipping the low bit of the first, middle or last byte must each break verification.
  for (const std::size_t at : {std::size_t{0}, kMessage.size() / 2, kMessage.size() - 1}) {
    std::string tampered(kMessage);
    tampered[at] ^= 1;
    EXPECT_EQ(CheckSignifySignature(pinned, signature, tampered), SignatureCheck::Invalid) << "byte " << at;
  }
  EXPECT_EQ(CheckSignifySignature(pinned, signature, std::string(kMessage) + " "), SignatureCheck::Invalid);
  EXPECT_EQ(CheckSignifySignature(pinned, signature, kMessage.substr(1)), SignatureCheck::Invalid);
  // The altered signature still parses, so the result is Invalid and not Malformed.
  const std::string badSignature = EditPayload(signature, [](std::string& payload) { payload[40] ^= 1; });
  EXPECT_EQ(CheckSignifySignature(pinned, badSignature, kMessage), SignatureCheck::Invalid);
}

TEST_F(Signify, TellsAnotherKeyFromAnAlteredSignature) {
  const std::string byOther = otherKey.Sign(kMessage);
  // A well-formed signature by a key other than the pinned one is reported as OtherKey.
  EXPECT_EQ(CheckSignifySignature(pinned, byOther, kMessage), SignatureCheck::OtherKey);
  // The pinned key's number on another key's signature: the number proves nothing.
  const std::string relabelled =
      EditPayload(byOther, [&](std::string& payload) { std::copy(pinned.number.begin(), pinned.number.end(), payload.begin() + 2); });
  EXPECT_EQ(CheckSignifySignature(pinned, relabelled, kMessage), SignatureCheck::Invalid);
  // Changing only the number on the pinned key's own signature yields OtherKey, so that result
  // comes from the number comparison alone.
  const std::string renumbered = EditPayload(signature, [](std::string& payload) { payload[2] ^= 1; });
  EXPECT_EQ(CheckSignifySignature(pinned, renumbered, kMessage), SignatureCheck::OtherKey);
}

TEST_F(Signify, RefusesFilesThatAreNotExactlySignifyFiles) {
  const std::size_t lineStart = signature.find('\n') + 1;
  // The base64 line without the final newline the signature file ends with.
  const std::string line = signature.substr(lineStart, signature.size() - lineStart - 1);
  const std::vector<std::pair<std::string, std::string>> files = {
      {"empty", ""},
      {"comment only", signature.substr(0, lineStart)},
      {"no comment", line + "\n"},
      {"other comment prefix", "comment: x\n" + line + "\n"},
      {"truncated line", signature.substr(0, signature.size() - 5) + "\n"},
      {"line one quad short", signature.substr(0, lineStart) + line.substr(4) + "\n"},
      {"a third line", signature + "more\n"},
      {"a character GLib would skip", signature.substr(0, lineStart) + line.substr(0, 10) + "*" + line.substr(11) + "\n"},
      {"a space inside", signature.substr(0, lineStart) + line.substr(0, 8) + " " + line.substr(8) + "\n"},
      {"padding in the middle", signature.substr(0, lineStart) + "AAA=" + line + "\n"},
      {"other algorithm", EditPayload(signature, [](std::string& payload) { payload[0] = 'X'; })},
      {"a public key", key.PublicKeyText()},
      {"larger than 4 KiB", "untrusted comment: " + std::string(kMostSignatureBytes, 'x') + "\n" + line + "\n"},
  };
  for (const auto& [what, file] : files) {
    EXPECT_FALSE(ParseSignifySignature(file)) << what;
    EXPECT_EQ(CheckSignifySignature(pinned, file, kMessage), SignatureCheck::Malformed) << what;
  }
  // A file without its final newline still parses.
  EXPECT_TRUE(ParseSignifySignature(signature.substr(0, signature.size() - 1))) << "the last newline is optional";
  EXPECT_FALSE(ParseSignifyPublicKey(signature));
  // Public key text cut to 60 characters is refused.
  EXPECT_FALSE(ParseSignifyPublicKey(key.PublicKeyText().substr(0, 60)));
}

}  // namespace
}  // namespace wendrake
