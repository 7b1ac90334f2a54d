// Fetched feed bytes against the feed's trusted state: each refusal, and what a
// check leaves of the state.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "feeds/FeedTime.h"
#include "feeds/FeedTrust.h"
#include "feeds/Sha256.h"
#include "support/SignifyKey.h"
#include "support/TempInstallation.h"

namespace wendrake {
namespace {

// Drives CheckFeed directly with a fixed TrustedFeed and feed bytes built from Publication. It
// then uses AfterCheck to see which parts of the trusted state a verdict changes. The trusted
// state pins version 5 and the hash of the default publication, so re-sending the defaults gives
// Unchanged and any altered field is measured against them. A last test checks Sha256Hex and
// DigestFile on a string and on a file.
const std::int64_t kNow = *ParseUtcTime("2026-12-12T12:00:00Z");

// The defaults describe exactly the trusted feed, with times given as offsets in seconds from
// kNow; cases override one or two fields.
struct Publication {
  std::string id = "demo";
  std::int64_t version = 5;
  std::int64_t published = -3600;  // from now
  std::int64_t expires = 86400;
  std::string changelog = "First.";
};

std::string Bytes(const Publication& publication) {
  FeedDocument document{publication.id, publication.version, kNow + publication.published, kNow + publication.expires, {}};
  document.addons.push_back({"1719", "Alpha", "Alpha", "1.0", 1, "Alpha.zip", 10, std::string(64, '0'), publication.changelog});
  return FeedDocumentJson(document);
}

class FeedTrust : public ::testing::Test {
 protected:
  testing::TempInstallation folder;
  testing::SignifyKey key{folder.Root(), "publisher"};
  testing::SignifyKey otherKey{folder.Root(), "other"};
  TrustedFeed trusted{.address = "https://example.org/feed/",
                      .key = *ParseSignifyPublicKey(key.PublicKeyText()),
                      .feedId = "demo",
                      .version = 5,
                      .sha256 = Sha256Hex(Bytes({}))};
};

TEST_F(FeedTrust, TakesOnlyCurrentNewerOrSameFeedsOfThePinnedKey) {
  enum class Signer { Pinned, Other, None };
  struct Case {
    std::string what;
    Publication publication;
    FeedOutcome expected;
    Signer signer = Signer::Pinned;
    bool tamper = false;
  };
  const std::vector<Case> cases = {
      {"a newer version", {.version = 6}, FeedOutcome::Accepted},
      {"the trusted bytes again", {}, FeedOutcome::Unchanged},
      {"published within the minute of skew", {.version = 6, .published = 60}, FeedOutcome::Accepted},
      {"no signature", {.version = 6}, FeedOutcome::SignatureMissing, Signer::None},
      {"a byte changed after signing", {.version = 6}, FeedOutcome::SignatureInvalid, Signer::Pinned, true},
      {"signed by another key", {.version = 6}, FeedOutcome::SignatureByOtherKey, Signer::Other},
      {"another feed's id", {.id = "other", .version = 6}, FeedOutcome::OtherFeed},
      {"an older version replayed", {.version = 4}, FeedOutcome::Replayed},
      {"the trusted version with other bytes", {.changelog = "Changed."}, FeedOutcome::VersionReused},
      {"expired", {.version = 6, .expires = 0}, FeedOutcome::Stale},
      {"published over a minute ahead", {.version = 6, .published = 61}, FeedOutcome::FromFuture},
  };
  for (const Case& c : cases) {
    std::string bytes = Bytes(c.publication);
    std::optional<std::string> signature;
    if (c.signer != Signer::None) signature = (c.signer == Signer::Pinned ? key : otherKey).Sign(bytes);
    // The change comes after signing, turning the F of First into f, so the signature covers other
    // bytes.
    if (c.tamper) bytes[bytes.find("First")] = 'f';
    const FeedVerdict verdict = CheckFeed(trusted, bytes, signature, kNow);
    EXPECT_EQ(verdict.outcome, c.expected) << c.what << ": " << verdict.message;
    EXPECT_FALSE(verdict.message.empty()) << c.what;
    // Only outcomes that Offers accepts carry a parsed document.
    EXPECT_EQ(verdict.document.has_value(), Offers(c.expected)) << c.what;
  }
}

TEST_F(FeedTrust, RefusesSignedFeedsThatAreMalformedOrOversized) {
  // A correctly signed body that is not a feed is Malformed.
  EXPECT_EQ(CheckFeed(trusted, "{}", key.Sign("{}"), kNow).outcome, FeedOutcome::Malformed);
  const std::string huge(kMostFeedBytes + 1, ' ');
  // Bytes over kMostFeedBytes give TooLarge even with a signature that does not match them, so the
  // size refusal wins over the signature check.
  EXPECT_EQ(CheckFeed(trusted, huge, key.Sign("{}"), kNow).outcome, FeedOutcome::TooLarge);
  // A signature file holding only its comment line.
  EXPECT_EQ(CheckFeed(trusted, Bytes({.version = 6}), "untrusted comment: x\n", kNow).outcome, FeedOutcome::SignatureMalformed);
}

TEST_F(FeedTrust, TheTrustedVersionGoesStaleWhenItExpires) {
  const std::string bytes = Bytes({});
  // At kNow + 86400 the trusted feed reaches its own expiry, so the very bytes that were Unchanged
  // are now Stale.
  const FeedVerdict verdict = CheckFeed(trusted, bytes, key.Sign(bytes), kNow + 86400);
  EXPECT_EQ(verdict.outcome, FeedOutcome::Stale);
  EXPECT_NE(verdict.message.find("stale"), std::string::npos) << verdict.message;
}

TEST_F(FeedTrust, ARefusalRecordsTheCheckButKeepsTheTrust) {
  const std::string older = Bytes({.version = 4});
  // A replayed version 4 leaves version and hash as trusted, while the check time, result and
  // message are updated.
  const TrustedFeed after = AfterCheck(trusted, CheckFeed(trusted, older, key.Sign(older), kNow), kNow);
  EXPECT_EQ(after.version, 5);
  EXPECT_EQ(after.sha256, trusted.sha256);
  EXPECT_EQ(after.lastCheck, kNow);
  EXPECT_EQ(after.lastResult, "replayed");
  EXPECT_NE(after.lastMessage.find("older"), std::string::npos) << after.lastMessage;
}

TEST_F(FeedTrust, TheFirstVerifiedFeedPinsItsId) {
  // A feed just added, with only address and key: no id or version yet.
  TrustedFeed fresh{.address = trusted.address, .key = trusted.key};
  const std::string bytes = Bytes({.id = "first", .version = 2});
  const TrustedFeed after = AfterCheck(fresh, CheckFeed(fresh, bytes, key.Sign(bytes), kNow), kNow);
  EXPECT_EQ(after.feedId, "first");
  EXPECT_EQ(after.version, 2);
  EXPECT_EQ(after.sha256, Sha256Hex(bytes));
  EXPECT_EQ(after.expires, kNow + 86400);
  const std::string other = Bytes({.id = "second", .version = 3});
  // Once the id is pinned, a feed under another id is refused even with a higher version.
  EXPECT_EQ(CheckFeed(after, other, key.Sign(other), kNow).outcome, FeedOutcome::OtherFeed);
}

TEST(Sha256, HashesWholeAndInPieces) {
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  testing::TempInstallation folder;
  std::string large(300000, '\0');
  // Byte i is i * 7 cut to a char, so the content is not one repeated value.
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7);
  const auto digest = DigestFile(folder.WriteFile("large.bin", large));
  ASSERT_TRUE(digest);
  EXPECT_EQ(digest->length, large.size());
  // The digest read from the file must match hashing the same bytes in memory, and the length must
  // be the full 300000.
  EXPECT_EQ(digest->sha256, Sha256Hex(large));
  // A missing path and a directory both give no digest.
  EXPECT_FALSE(DigestFile(folder.Root() / "missing.bin"));
  EXPECT_FALSE(DigestFile(folder.Root()));
}

}  // namespace
}  // namespace wendrake
