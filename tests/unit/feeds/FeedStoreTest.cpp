// The trusted feeds kept in feeds.json: added, removed, and each check recorded
// under the lock, with a broken file never taken for an empty one.
#include <gtest/gtest.h>

#include <string>

#include "feeds/FeedStore.h"
#include "feeds/FeedTime.h"
#include "support/SignifyKey.h"
#include "support/TempInstallation.h"

namespace wendrake {
namespace {

// Exercises the feeds.json store through AddTrustedFeed, RemoveTrustedFeed, VerifyAndRecordFeed
// and RecordFetchFailure, reading the result back with ReadTrustedFeeds after each step. Times are
// fixed instants around kNow, so recorded check times compare exactly. The last test writes broken
// files and checks that every entry point refuses them without rewriting them.
const std::int64_t kNow = *ParseUtcTime("2026-12-12T12:00:00Z");
const std::string kAddress = "https://example.org/feed/";

class FeedStore : public ::testing::Test {
 protected:
  // A feed with no add-ons, published a minute before kNow and expiring an hour after it; calls
  // differ only by version.
  std::string Feed(std::int64_t version) const { return FeedDocumentJson({"demo", version, kNow - 60, kNow + 3600, {}}); }
  std::vector<TrustedFeed> Feeds() const { return ReadTrustedFeeds(installation.Install()).value(); }

  testing::TempInstallation installation;
  testing::SignifyKey key{installation.Root(), "publisher"};
  // The publisher's public key, pinned when a feed is added.
  SignifyPublicKey pinned = *ParseSignifyPublicKey(key.PublicKeyText());
};

TEST_F(FeedStore, AddsAndRemovesFeedsByAddress) {
  EXPECT_TRUE(Feeds().empty());
  EXPECT_EQ(AddTrustedFeed(installation.Install(), kAddress, pinned), FeedChange::Done);
  // A file address is taken as well as an https one.
  EXPECT_EQ(AddTrustedFeed(installation.Install(), "file:///srv/feed/", pinned), FeedChange::Done);
  EXPECT_EQ(AddTrustedFeed(installation.Install(), kAddress, pinned), FeedChange::AlreadyThere);
  ASSERT_EQ(Feeds().size(), 2u);
  EXPECT_EQ(Feeds()[0].address, kAddress) << "kept in the order added";
  EXPECT_EQ(Feeds()[0].key.Encoded(), pinned.Encoded());
  // A newly added feed has version 0 until a feed from it is verified.
  EXPECT_EQ(Feeds()[0].version, 0);
  EXPECT_EQ(RemoveTrustedFeed(installation.Install(), kAddress), FeedChange::Done);
  EXPECT_EQ(RemoveTrustedFeed(installation.Install(), kAddress), FeedChange::NotThere);
  ASSERT_EQ(Feeds().size(), 1u);
  EXPECT_EQ(Feeds()[0].address, "file:///srv/feed/");
}

TEST_F(FeedStore, RecordsEachCheckAndTrustsOnlyWhatVerified) {
  ASSERT_EQ(AddTrustedFeed(installation.Install(), kAddress, pinned), FeedChange::Done);
  const std::string second = Feed(2);
  EXPECT_EQ(VerifyAndRecordFeed(installation.Install(), kAddress, second, key.Sign(second), kNow).outcome, FeedOutcome::Accepted);
  EXPECT_EQ(Feeds()[0].feedId, "demo");
  EXPECT_EQ(Feeds()[0].version, 2);
  EXPECT_EQ(Feeds()[0].expires, kNow + 3600);

  const std::string first = Feed(1);
  // Version 1 after version 2 is refused as a replay, but the check time and result are still
  // recorded.
  const FeedVerdict replayed = VerifyAndRecordFeed(installation.Install(), kAddress, first, key.Sign(first), kNow + 5);
  EXPECT_EQ(replayed.outcome, FeedOutcome::Replayed);
  EXPECT_EQ(Feeds()[0].version, 2);
  EXPECT_EQ(Feeds()[0].lastCheck, kNow + 5);
  EXPECT_EQ(Feeds()[0].lastResult, "replayed");

  // A fetch failure keeps the trusted version and records only the result and message.
  EXPECT_TRUE(RecordFetchFailure(installation.Install(), kAddress, "connection refused", kNow + 9));
  EXPECT_EQ(Feeds()[0].lastResult, "fetch-failed");
  EXPECT_EQ(Feeds()[0].lastMessage, "connection refused");
  EXPECT_EQ(Feeds()[0].version, 2);

  // An address never added gives UnknownFeed even with correctly signed bytes.
  EXPECT_EQ(VerifyAndRecordFeed(installation.Install(), "https://other.example/", second, key.Sign(second), kNow).outcome, FeedOutcome::UnknownFeed);
}

TEST_F(FeedStore, ABrokenTrustedStateIsNeitherReadAsEmptyNorOverwritten) {
  // Cut-off JSON, a feed entry missing its required fields, and a root that is an array.
  for (const std::string broken : {"{", "{\"feeds\": [{\"address\": \"x\"}]}", "[]"}) {
    installation.WriteFile("feeds.json", broken);
    EXPECT_FALSE(ReadTrustedFeeds(installation.Install())) << broken;
    EXPECT_EQ(AddTrustedFeed(installation.Install(), kAddress, pinned), FeedChange::Failed) << broken;
    const std::string feed = Feed(1);
    EXPECT_FALSE(Offers(VerifyAndRecordFeed(installation.Install(), kAddress, feed, key.Sign(feed), kNow).outcome)) << broken;
    // None of the calls above may have touched the broken file.
    EXPECT_EQ(installation.ReadFile("feeds.json"), broken);
  }
}

}  // namespace
}  // namespace wendrake
