// wendrakectl's feed verbs: a publisher's feed.json built (and rebuilt) from the
// folder it is served from, and a player's trusted feeds added, listed, removed.
#include <gtest/gtest.h>

#include <glib.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

#include "addons/CatalogDocument.h"
#include "feeds/FeedAddress.h"
#include "feeds/FeedDocument.h"
#include "feeds/FeedTime.h"
#include "feeds/FeedTrust.h"
#include "feeds/Sha256.h"
#include "support/ProcessRun.h"
#include "support/TabSeparated.h"
#include "support/SignifyKey.h"
#include "support/TempInstallation.h"

namespace wendrake {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Feed times are whole seconds, so 30 days of expiry is a difference of 30 × 86400 = 2592000.
constexpr std::int64_t kDay = 24 * 60 * 60;

// `publisher` is the folder a publisher serves: addons.json in it is the input, `feed build`
// writes feed.json beside it, and package paths are relative to it. `list` is the starting
// addons.json, with one package in a subfolder and one whose file name has a space.
class FeedCtl : public ::testing::Test {
 protected:
  testing::ProcessOutcome Ctl(std::vector<std::string> words) const {
    words.insert(words.begin(), {WENDRAKECTL_PATH, "--root", installation.Root().string()});
    return testing::RunProcess(words);
  }
  // `feed build` runs without --root, because it takes the publisher folder as its argument; any
  // extra words follow that folder.
  testing::ProcessOutcome Build(std::vector<std::string> extra = {}) const {
    std::vector<std::string> words = {WENDRAKECTL_PATH, "feed", "build", publisher.string()};
    words.insert(words.end(), extra.begin(), extra.end());
    return testing::RunProcess(words);
  }
  void WriteList(const Json& list) const { installation.WriteFile("publisher/addons.json", list.dump()); }
  // `.value()` fails the test at this call when feed.json does not parse.
  FeedDocument Built() const { return ParseFeedDocument(installation.ReadFile("publisher/feed.json")).value(); }
  // The lines of `feeds list` split at their tabs.
  std::vector<std::vector<std::string>> List() const {
    const auto outcome = Ctl({"feeds", "list"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    return testing::TabSeparatedLines(outcome.out);
  }

  testing::TempInstallation installation;
  fs::path publisher = installation.Root() / "publisher";
  // Beta has no changelog, and it comes out of the build as an empty string.
  Json list = Json::parse(R"({"feed": "demo", "addons": [
      {"pid": "1719", "name": "Alpha", "folder": "Alpha", "version": "1.0", "file": "packages/Alpha.zip", "changelog": "First."},
      {"pid": "88", "name": "Beta", "folder": "Beta", "version": "0.3", "file": "Beta Two.zip"}]})");
};

TEST_F(FeedCtl, BuildsAFeedPlayersVerifyAndRaisesItsVersionAndSeqs) {
  installation.WriteFile("publisher/packages/Alpha.zip", "alpha one");
  installation.WriteFile("publisher/Beta Two.zip", "beta");
  WriteList(list);
  // `published` must fall between the times taken before and after the build.
  const std::int64_t before = SecondsNow();
  const auto first = Build();
  ASSERT_EQ(first.status, 0) << first.err;
  FeedDocument document = Built();
  EXPECT_EQ(document.feed, "demo");
  EXPECT_EQ(document.version, 1);
  EXPECT_GE(document.published, before);
  EXPECT_LE(document.published, SecondsNow());
  EXPECT_EQ(document.expires - document.published, 30 * kDay);
  ASSERT_EQ(document.addons.size(), 2u);
  // Built fields in order: pid, name, folder, version, seq starting at 1, the package as a
  // relative address, its length ("alpha one" is 9 bytes), its SHA-256 and the changelog.
  EXPECT_EQ(document.addons[0], (FeedAddOn{"1719", "Alpha", "Alpha", "1.0", 1, "packages/Alpha.zip", 9, Sha256Hex("alpha one"), "First."}));
  // The space in "Beta Two.zip" is percent-encoded as %20, and the four bytes of "beta" give
  // length 4.
  EXPECT_EQ(document.addons[1], (FeedAddOn{"88", "Beta", "Beta", "0.3", 1, "Beta%20Two.zip", 4, Sha256Hex("beta"), ""}));

  // Signed as the README tells publishers to, and taken by a player who pinned the key.
  const testing::SignifyKey key(installation.Root(), "publisher");
  const fs::path signature = key.SignFile(publisher / "feed.json");
  // CheckFeed gets the feed and signature text directly, so the player's address need not match
  // where the files lie; ReadFile takes paths relative to the root, hence fs::relative.
  const TrustedFeed player{.address = "file:///srv/feed/", .key = *ParseSignifyPublicKey(key.PublicKeyText())};
  EXPECT_EQ(CheckFeed(player, installation.ReadFile("publisher/feed.json"), installation.ReadFile(fs::relative(signature, installation.Root())),
                      SecondsNow())
                .outcome,
            FeedOutcome::Accepted);

  // A new Alpha, Beta as it was, a new Gamma; the id stays without being named again.
  installation.WriteFile("publisher/packages/Alpha.zip", "alpha two!");
  installation.WriteFile("publisher/Gamma.zip", "gamma");
  list["addons"][0]["version"] = "1.1";
  list["addons"].push_back({{"pid", "5"}, {"name", "Gamma"}, {"folder", "Gamma"}, {"version", "1"}, {"file", "Gamma.zip"}});
  // With "feed" gone from the list, the id comes from the previous feed.json.
  list.erase("feed");
  WriteList(list);
  // --expires 7 puts expiry 7 × 86400 = 604800 seconds after publication.
  const auto second = Build({"--expires", "7"});
  ASSERT_EQ(second.status, 0) << second.err;
  document = Built();
  EXPECT_EQ(document.feed, "demo");
  // Each rebuild raises the feed version by one, here from 1 to 2.
  EXPECT_EQ(document.version, 2);
  EXPECT_EQ(document.expires - document.published, 7 * kDay);
  ASSERT_EQ(document.addons.size(), 3u);
  // Alpha changed in both version and contents ("alpha two!" is 10 bytes) and goes to seq 2;
  // unchanged Beta keeps 1, and new Gamma starts at 1.
  EXPECT_EQ(document.addons[0].seq, 2);
  EXPECT_EQ(document.addons[0].length, 10u);
  EXPECT_EQ(document.addons[0].sha256, Sha256Hex("alpha two!"));
  EXPECT_EQ(document.addons[1].seq, 1);
  EXPECT_EQ(document.addons[2].seq, 1);
}

TEST_F(FeedCtl, RefusesToBuildWhatPlayersWouldRefuseAndKeepsTheFeed) {
  using Edit = std::function<void(Json&)>;
  // Each case sets up an earlier feed.json, or none, edits the list, and expects the build to fail
  // with status 1 and leave feed.json exactly as it was.
  struct Case {
    std::string what;
    Edit edit;
    // Empty means no feed.json exists before the build.
    std::string previous = "";  // feed.json before the build
  };
  // A valid earlier feed for id "demo" with no add-ons, used where the list's id must match it.
  const std::string previous = FeedDocumentJson({"demo", 4, 0, kDay, {}});
  const std::vector<Case> cases = {
      {"no feed id for the first build", [](Json& l) { l.erase("feed"); }},
      {"another id than the feed's", [](Json& l) { l["feed"] = "other"; }, previous},
      {"a malformed previous feed.json", [](Json&) {}, "{\"feed\": \"demo\", \"version\": \"4\"}"},
      {"a missing package", [](Json& l) { l["addons"][0]["file"] = "packages/Missing.zip"; }},
      {"a package outside the folder", [](Json& l) { l["addons"][0]["file"] = "../outside.zip"; }},
      {"a folder that is no single name", [](Json& l) { l["addons"][0]["folder"] = "Alpha/Sub"; }},
      {"a pid twice", [](Json& l) { l["addons"][1]["pid"] = "1719"; }},
      {"a version that is no text", [](Json& l) { l["addons"][0]["version"] = 1.0; }},
      {"no addons", [](Json& l) { l.erase("addons"); }},
  };
  installation.WriteFile("outside.zip", "outside");
  installation.WriteFile("publisher/packages/Alpha.zip", "alpha");
  installation.WriteFile("publisher/Beta Two.zip", "beta");
  for (const Case& c : cases) {
    // Each case starts without the last case's feed.json, so only c.previous is there.
    fs::remove(publisher / "feed.json");
    if (!c.previous.empty()) installation.WriteFile("publisher/feed.json", c.previous);
    Json edited = list;
    c.edit(edited);
    WriteList(edited);
    const auto outcome = Build();
    EXPECT_EQ(outcome.status, 1) << c.what;
    EXPECT_NE(outcome.err.find("feed.json was not changed"), std::string::npos) << c.what << ": " << outcome.err;
    // A missing feed.json reads as "", which matches the cases that start with none.
    EXPECT_EQ(fs::exists(publisher / "feed.json") ? installation.ReadFile("publisher/feed.json") : "", c.previous) << c.what;
  }
  WriteList(list);
  // Argument errors give status 2: zero days, a unit suffix, a missing value, and an extra word.
  for (const std::vector<std::string>& words : {std::vector<std::string>{"--expires", "0"}, {"--expires", "7d"}, {"--expires"}, {"extra"}})
    EXPECT_EQ(Build(words).status, 2) << words[0];
  EXPECT_EQ(Build().status, 0) << "the same folder builds once the words are right";
}

TEST_F(FeedCtl, AddsListsAndRemovesTrustedFeeds) {
  const testing::SignifyKey key(installation.Root(), "publisher");
  EXPECT_TRUE(List().empty());
  const auto added = Ctl({"feeds", "add", "https://Example.org/feed", key.PublicKeyFile().string()});
  ASSERT_EQ(added.status, 0) << added.err;
  ASSERT_EQ(Ctl({"feeds", "add", "file:///srv/feed/", key.PublicKeyFile().string()}).status, 0);
  // `feeds add` normalises the address by lowering the host and adding a trailing slash; feeds
  // never refreshed show empty strings in the seven other fields.
  EXPECT_EQ(List(), (std::vector<std::vector<std::string>>{{"https://example.org/feed/", "", "", "", "", "", "", ""},
                                                           {"file:///srv/feed/", "", "", "", "", "", "", ""}}));
  // The first case is a duplicate only after normalisation. publisher.sec exists but holds no
  // public key.
  const std::vector<std::pair<std::string, std::vector<std::string>>> refused = {
      {"the same address again", {"feeds", "add", "https://example.org/feed/", key.PublicKeyFile().string()}},
      {"a key file that is no key", {"feeds", "add", "https://example.org/other/", (installation.Root() / "publisher.sec").string()}},
      {"a missing key file", {"feeds", "add", "https://example.org/other/", (installation.Root() / "none.pub").string()}},
      {"an ftp address", {"feeds", "add", "ftp://example.org/feed/", key.PublicKeyFile().string()}},
      {"removing an address never added", {"feeds", "remove", "https://example.org/other/"}},
  };
  for (const auto& [what, words] : refused) {
    const auto outcome = Ctl(words);
    EXPECT_EQ(outcome.status, 1) << what;
    EXPECT_FALSE(outcome.err.empty()) << what;
  }
  // Remove accepts the address without its trailing slash and normalises it the same way.
  EXPECT_EQ(Ctl({"feeds", "remove", "https://example.org/feed"}).status, 0);
  EXPECT_EQ(List(), (std::vector<std::vector<std::string>>{{"file:///srv/feed/", "", "", "", "", "", "", ""}}));
  // A missing verb, a missing key file, or extra words after list or refresh give status 2.
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"feeds"}, {"feeds", "add", "x"}, {"feeds", "list", "x"}, {"feeds", "refresh", "x"}})
    EXPECT_EQ(Ctl(words).status, 2) << words.back();
}

TEST_F(FeedCtl, RefreshesAFeedInAFolderIntoTheCatalogueAndSaysWhatItRefused) {
  installation.WriteFile("publisher/packages/Alpha.zip", "alpha one");
  installation.WriteFile("publisher/Beta Two.zip", "beta");
  WriteList(list);
  ASSERT_EQ(Build().status, 0);
  const testing::SignifyKey key(installation.Root(), "publisher");
  key.SignFile(publisher / "feed.json");
  g_autofree char* uri = g_filename_to_uri(publisher.c_str(), nullptr, nullptr);
  const std::string address = *NormaliseFeedAddress(uri);
  ASSERT_EQ(Ctl({"feeds", "add", address, key.PublicKeyFile().string()}).status, 0);

  const auto refreshed = Ctl({"feeds", "refresh"});
  EXPECT_EQ(refreshed.status, 0) << refreshed.err;
  // Refresh prints one tab-separated line per feed: the address, the outcome, and a detail.
  EXPECT_EQ(refreshed.out, address + "\taccepted\tverified version 1\n");
  // Accepted add-ons land in the reference catalogue as items whose url is the feed address joined
  // with the package's relative address, and whose feed attribute is the address itself.
  const auto items = CatalogDocument::Load(installation.Install().ReferenceCatalogPath())->ContainerItems().value();
  ASSERT_EQ(items.size(), 2u);
  const ItemAttributes alpha = {{"pid", "1719"},
                                {"ver", "1.0"},
                                {"PlugName", "Alpha"},
                                {"name", "Alpha"},
                                {"seq", "1"},
                                {"length", "9"},
                                {"sha256", Sha256Hex("alpha one")},
                                {"url", address + "packages/Alpha.zip"},
                                {"feed", address},
                                {"changelog", "First."}};
  EXPECT_EQ(items[0], alpha);
  // Index 7 is the url attribute in the order shown for Alpha, so Beta's package address keeps its
  // %20.
  EXPECT_EQ(items[1][7].second, address + "Beta%20Two.zip");

  // Unsigned, the next version is refused and the catalogue stays.
  const std::string before = installation.ReadFile("update.xml");
  ASSERT_EQ(Build().status, 0);
  // The rebuild raises the version to 2, and removing the .sig leaves that version unsigned.
  fs::remove(publisher / "feed.json.sig");
  const auto refused = Ctl({"feeds", "refresh"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, address + "\tsignature-missing\tfeed.json.sig is missing: the feed is not signed\n");
  EXPECT_EQ(installation.ReadFile("update.xml"), before);
  // The refused refresh leaves nothing behind in the Temp folder.
  EXPECT_TRUE(fs::is_empty(installation.Install().TempFolder()));

  EXPECT_NE(Ctl({"--help"}).out.find("feeds refresh"), std::string::npos);
}

}  // namespace
}  // namespace wendrake
