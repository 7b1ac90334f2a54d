// A refresh against feeds on a loopback server: what verifies fills update.xml,
// the first feed added keeps a pid, items from no feed stay, and a feed that is
// refused, stale or cannot be fetched changes nothing of what it put there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "support/TransferTestServer.h"
#include "addons/CatalogDocument.h"
#include "feeds/FeedAddress.h"
#include "feeds/FeedRefresh.h"
#include "feeds/FeedStore.h"
#include "feeds/FeedTime.h"
#include "feeds/TransferSession.h"
#include "support/RunUntil.h"
#include "support/SignifyKey.h"
#include "support/TempInstallation.h"

namespace wendrake {
namespace {

namespace fs = std::filesystem;
using testing::Reply;
using Item = std::map<std::string, std::string>;

// Runs StartFeedRefresh end to end against a local TransferTestServer. The fixture trusts feeds
// under one signing key, serves feed.json and feed.json.sig for each, refreshes on the GLib loop
// and reads update.xml back through CatalogDocument. Tests check the merged items and their order,
// and which feed wins a shared pid. They also check that a refused or failed feed leaves its
// earlier items and the file untouched, and that the temp folder is empty after every refresh.
const std::string kHash(64, 'a');

// Builds an add-on whose version text follows its seq. For example, AddOn("2", "Beta", 3) gives
// version 1.3, name "Beta name" and the relative url Beta.zip, with length 10 and the shared hash.
FeedAddOn AddOn(const std::string& pid, const std::string& folder, std::int64_t seq = 1) {
  return {pid, folder + " name", folder, "1." + std::to_string(seq), seq, folder + ".zip", 10, kHash, "Changes of " + folder};
}

// Published a minute ago and by default expiring in an hour, so the feed is current unless the
// caller passes a past expiry.
std::string Feed(const std::string& id, std::int64_t version, std::vector<FeedAddOn> addOns, std::int64_t expires = SecondsNow() + 3600) {
  return FeedDocumentJson({id, version, SecondsNow() - 60, expires, std::move(addOns)});
}

class FeedRefresh : public ::testing::Test {
 protected:
  FeedRefresh() : session_(NewTransferSession()) {}
  ~FeedRefresh() override { g_object_unref(session_); }

  // A feed served at /<name>/ and trusted with the publisher's key.
  std::string AddFeed(const std::string& name) {
    // The address is normalised first, so the returned value matches the feed address later
    // written into items and reports.
    const std::string address = *NormaliseFeedAddress(server.Address("/" + name + "/"));
    EXPECT_EQ(AddTrustedFeed(installation.Install(), address, *ParseSignifyPublicKey(key.PublicKeyText())), FeedChange::Done);
    return address;
  }
  // The signature is made over exactly these bytes; serving other bytes with it would fail
  // verification.
  void Publish(const std::string& name, const std::string& bytes) {
    server.Serve("/" + name + "/feed.json", {{.body = bytes}});
    server.Serve("/" + name + "/feed.json.sig", {{.body = key.Sign(bytes)}});
  }

  FeedRefreshReport Refresh() {
    std::optional<FeedRefreshReport> report;
    // The refresh runs asynchronously: the callback stores the report, and RunUntil spins the loop
    // until it arrives.
    StartFeedRefresh(session_, installation.Install(), nullptr, [&](FeedRefreshReport done) { report = std::move(done); });
    EXPECT_TRUE(testing::RunUntil([&] { return report.has_value(); }));
    // If RunUntil gave up, an empty report is returned so the later assertions fail instead of the
    // test crashing.
    return report.value_or(FeedRefreshReport{});
  }

  std::string Catalogue() const { return installation.ReadFile("update.xml"); }
  std::vector<Item> Items() const {
    // Items come back as maps, so comparisons ignore attribute order but not item order.
    const auto listed = CatalogDocument::Load(installation.Install().ReferenceCatalogPath())->ContainerItems().value();
    std::vector<Item> items;
    for (const ItemAttributes& attributes : listed) items.emplace_back(attributes.begin(), attributes.end());
    return items;
  }
  std::vector<std::string> TempNames() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(installation.Install().TempFolder())) names.push_back(entry.path().filename().string());
    return names;
  }

  testing::TempInstallation installation;
  // Declared after installation so the key is made inside an installation that already exists;
  // members are built in declaration order.
  testing::SignifyKey key{installation.Root(), "publisher"};
  testing::TransferTestServer server;

 private:
  SoupSession* session_;
};

TEST_F(FeedRefresh, FillsTheCatalogueWithAVerifiedFeedAndKeepsOtherItems) {
  // A catalogue with an old Alpha under pid 1 and an item from no feed under pid 7, written before
  // any feed is added.
  installation.WriteFile("update.xml",
                         "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<Wendrake>\r\n    <plugin>\r\n"
                         "        <item pid=\"1\" ver=\"0.9\" PlugName=\"Alpha\" name=\"old Alpha\" />\r\n"
                         "        <item pid=\"7\" ver=\"2.0\" PlugName=\"Seven\" name=\"Seven\" />\r\n"
                         "    </plugin>\r\n</Wendrake>\r\n");
  const std::string feed = AddFeed("a");
  FeedAddOn beta = AddOn("2", "Beta", 3);
  // An absolute url, which must be kept as it is, next to Alpha's relative one.
  beta.url = "https://cdn.example.org/Beta%202.zip";
  Publish("a", Feed("demo", 1, {AddOn("1", "Alpha"), beta}));

  FeedRefreshReport report = Refresh();
  ASSERT_EQ(report.feeds.size(), 1u);
  EXPECT_EQ(report.feeds[0].address, feed);
  EXPECT_EQ(report.feeds[0].outcome, FeedOutcome::Accepted) << report.feeds[0].message;
  EXPECT_TRUE(AllRefreshed(report));
  // The feed's pid 1 item takes the old Alpha's place first, and pid 7 stays with none of the feed
  // attributes. Beta comes after. Alpha's url is resolved against the feed address, and both new
  // items record the feed they came from.
  const std::vector<Item> expected = {
      {{"pid", "1"},
       {"ver", "1.1"},
       {"PlugName", "Alpha"},
       {"name", "Alpha name"},
       {"seq", "1"},
       {"length", "10"},
       {"sha256", kHash},
       {"url", feed + "Alpha.zip"},
       {"feed", feed},
       {"changelog", "Changes of Alpha"}},
      {{"pid", "7"}, {"ver", "2.0"}, {"PlugName", "Seven"}, {"name", "Seven"}},
      {{"pid", "2"},
       {"ver", "1.3"},
       {"PlugName", "Beta"},
       {"name", "Beta name"},
       {"seq", "3"},
       {"length", "10"},
       {"sha256", kHash},
       {"url", "https://cdn.example.org/Beta%202.zip"},
       {"feed", feed},
       {"changelog", "Changes of Beta"}},
  };
  EXPECT_EQ(Items(), expected);
  EXPECT_TRUE(TempNames().empty()) << "the fetched files are read back and removed";

  // The same feed again: verified, and the file left as it was.
  const std::string before = Catalogue();
  report = Refresh();
  EXPECT_EQ(report.feeds[0].outcome, FeedOutcome::Unchanged);
  EXPECT_TRUE(AllRefreshed(report));
  EXPECT_EQ(Catalogue(), before);
}

TEST_F(FeedRefresh, TheFirstFeedAddedKeepsAPidAndARemovedFeedsItemsGo) {
  const std::string first = AddFeed("first");
  const std::string second = AddFeed("second");
  // The second feed is published first, so which feed keeps pid 1 follows the order feeds were
  // added, not the order they were published.
  Publish("second", Feed("two", 1, {AddOn("1", "FromSecond"), AddOn("3", "Three")}));
  Publish("first", Feed("one", 1, {AddOn("1", "FromFirst")}));
  ASSERT_TRUE(AllRefreshed(Refresh()));
  std::vector<Item> items = Items();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]["PlugName"], "FromFirst");
  EXPECT_EQ(items[0]["feed"], first);
  EXPECT_EQ(items[1]["PlugName"], "Three");
  EXPECT_EQ(items[1]["feed"], second);

  // Without the first feed, the second one has the pid; nothing is kept of the first.
  ASSERT_EQ(RemoveTrustedFeed(installation.Install(), first), FeedChange::Done);
  ASSERT_TRUE(AllRefreshed(Refresh()));
  items = Items();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]["PlugName"], "FromSecond");
  EXPECT_EQ(items[1]["PlugName"], "Three");
}

TEST_F(FeedRefresh, ARefusedOrStaleFeedChangesNothingAndSaysWhy) {
  AddFeed("a");
  // Version 2 becomes the trusted state that every case below is measured against.
  Publish("a", Feed("demo", 2, {AddOn("1", "Alpha")}));
  ASSERT_TRUE(AllRefreshed(Refresh()));
  const std::string trusted = Catalogue();

  // Version 3 would be accepted if signed correctly; some of the cases below spoil it in one way
  // each.
  const std::string newer = Feed("demo", 3, {AddOn("1", "Alpha", 2), AddOn("9", "New")});
  struct Case {
    std::string what;
    std::vector<Reply> feed, signature;
    FeedOutcome outcome;
    std::string words;
  };
  // Every case is refused, so the trusted version stays 2 and version 3 in later cases is still
  // newer; only the named fault causes each refusal. The replayed feed uses seq 5 to show that a
  // higher add-on seq does not rescue an older feed version.
  const std::vector<Case> cases = {
      {"an older feed replayed",
       {{.body = Feed("demo", 1, {AddOn("1", "Alpha", 5)})}},
       {{.body = key.Sign(Feed("demo", 1, {AddOn("1", "Alpha", 5)}))}},
       FeedOutcome::Replayed,
       "replayed"},
      {"a signature of other bytes", {{.body = newer}}, {{.body = key.Sign(newer + " ")}}, FeedOutcome::SignatureInvalid, "does not verify"},
      {"no signature", {{.body = newer}}, {{.status = 404}}, FeedOutcome::SignatureMissing, "missing"},
      {"a stale feed",
       {{.body = Feed("demo", 3, {AddOn("1", "Alpha", 2), AddOn("9", "New")}, SecondsNow() - 10)}},
       {{.body = key.Sign(Feed("demo", 3, {AddOn("1", "Alpha", 2), AddOn("9", "New")}, SecondsNow() - 10))}},
       FeedOutcome::Stale,
       "stale"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Serve replaces the replies for the path, so each case runs on its own bytes.
    server.Serve("/a/feed.json", c.feed);
    server.Serve("/a/feed.json.sig", c.signature);
    const FeedRefreshReport report = Refresh();
    ASSERT_EQ(report.feeds.size(), 1u);
    EXPECT_EQ(report.feeds[0].outcome, c.outcome);
    EXPECT_NE(report.feeds[0].message.find(c.words), std::string::npos) << report.feeds[0].message;
    EXPECT_FALSE(AllRefreshed(report));
    // The whole file must stay byte for byte what the last accepted feed produced.
    EXPECT_EQ(Catalogue(), trusted);
    EXPECT_TRUE(TempNames().empty());
  }
}

TEST_F(FeedRefresh, AFeedThatCannotBeFetchedLeavesTheOthersRefreshed) {
  // The server error is retried: with pauses of a hundredth, in a moment.
  ::setenv("WENDRAKE_TRANSFER_DEADLINE_SCALE", "0.01", 1);
  const std::string failing = AddFeed("failing");
  AddFeed("good");
  Publish("failing", Feed("bad", 1, {AddOn("5", "Five")}));
  Publish("good", Feed("good", 1, {AddOn("6", "Six")}));
  // Both feeds are accepted once, so each has an item in the catalogue before one of them starts
  // failing.
  ASSERT_TRUE(AllRefreshed(Refresh()));

  // Only the feed bytes fail. The good feed moves to version 2 with seq 2, so its change is
  // visible.
  server.Serve("/failing/feed.json", {{.status = 500}});
  Publish("good", Feed("good", 2, {AddOn("6", "Six", 2)}));
  const FeedRefreshReport report = Refresh();
  ::unsetenv("WENDRAKE_TRANSFER_DEADLINE_SCALE");
  ASSERT_EQ(report.feeds.size(), 2u);
  // Reports follow the order the feeds were added, so the failing feed comes first.
  EXPECT_EQ(report.feeds[0].outcome, FeedOutcome::FetchFailed);
  EXPECT_NE(report.feeds[0].message.find("HTTP 500"), std::string::npos) << report.feeds[0].message;
  EXPECT_EQ(report.feeds[1].outcome, FeedOutcome::Accepted);
  EXPECT_FALSE(AllRefreshed(report));
  const std::vector<Item> items = Items();
  ASSERT_EQ(items.size(), 2u);
  // The failing feed's item keeps seq 1 from its last accepted version, while the good feed's item
  // moves to seq 2.
  EXPECT_EQ(items[0].at("feed"), failing) << "the failing feed's item stays";
  EXPECT_EQ(items[0].at("seq"), "1");
  EXPECT_EQ(items[1].at("seq"), "2");
  // The failure is also recorded in feeds.json against the failing feed, the first one added.
  EXPECT_EQ(ReadTrustedFeeds(installation.Install())->at(0).lastResult, "fetch-failed");
  EXPECT_TRUE(TempNames().empty());
}

}  // namespace
}  // namespace wendrake
