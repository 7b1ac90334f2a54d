// window.wendrake's feed methods through the bridge, against a feed on a loopback
// server: results reach the page from the main loop, never inside its call;
// progress is rationed; a page that goes ends the download only it waited for.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "feeds/FeedAddress.h"
#include "feeds/FeedDocument.h"
#include "feeds/FeedStore.h"
#include "feeds/FeedTime.h"
#include "feeds/Sha256.h"
#include "pagehost/ScriptBridge.h"
#include "support/BridgeFixture.h"
#include "support/RunUntil.h"
#include "support/SignifyKey.h"
#include "support/TransferTestServer.h"

namespace wendrake {
namespace {

namespace fs = std::filesystem;
using testing::Reply;

// Alpha (pid 1) and Beta (pid 2) offered by a trusted feed at /feed/.
class FeedMethods : public testing::BridgeFixture {
 protected:
  // Each test starts with a feed at /feed/ trusted under the test key. It serves a signed
  // feed.json, valid from a minute ago to an hour ahead, that offers Alpha and Beta, and serves
  // both packages.
  FeedMethods() {
    // The normalised form is what GetFeeds reports back, so address compares directly with its
    // first field.
    address = *NormaliseFeedAddress(server.Address("/feed/"));
    EXPECT_EQ(AddTrustedFeed(installation.Install(), address, *ParseSignifyPublicKey(key.PublicKeyText())), FeedChange::Done);
    const std::string feed = FeedDocumentJson({"test", 3, SecondsNow() - 60, SecondsNow() + 3600, {Offer("1", "Alpha"), Offer("2", "Beta")}});
    server.Serve("/feed/feed.json", {{.body = feed}});
    server.Serve("/feed/feed.json.sig", {{.body = key.Sign(feed)}});
    server.Serve("/feed/Alpha.zip", {{.body = alpha}});
    server.Serve("/feed/Beta.zip", {{.body = beta}});
  }

  // Size and SHA-256 are computed from the real bytes, so a served package passes verification
  // until a test serves different bytes.
  FeedAddOn Offer(const std::string& pid, const std::string& folder) {
    const std::string& bytes = folder == "Alpha" ? alpha : beta;
    return {pid, folder, folder, "1.1", 1, folder + ".zip", bytes.size(), Sha256Hex(bytes), ""};
  }

  InvokeOutcome Program(std::u16string_view name, const std::vector<PageValue>& arguments = {}) {
    return ScriptBridge::Invoke(view, testing::ProgramMemberId(name), arguments);
  }
  // Event lines record the host's calls into the page; this keeps, in order, only those of one
  // page function.
  std::vector<std::string> Calls(const std::string& function) const {
    std::vector<std::string> lines;
    for (const std::string& line : EventLines())
      if (line.starts_with("page " + function + "(")) lines.push_back(line);
    return lines;
  }
  // Until the page has been told the result of `pid`.
  bool AwaitFinished(const std::string& pid) {
    // The "|" after the pid keeps a wait for "2" from being satisfied by a line for "22".
    return testing::RunUntil([&] {
      const auto told = Calls("DownloadFinished");
      return std::any_of(told.begin(), told.end(), [&](const std::string& line) { return line.starts_with("page DownloadFinished(" + pid + "|"); });
    });
  }
  // A refresh must be answered exactly once, from the loop, with ok.
  void Refresh() {
    ASSERT_EQ(Program(u"RefreshFeeds").code, S_OK);
    ASSERT_TRUE(testing::RunUntil([&] { return !Calls("FeedsRefreshed").empty(); }));
    ASSERT_EQ(Calls("FeedsRefreshed"), std::vector<std::string>{"page FeedsRefreshed(ok) ok"});
  }
  std::vector<std::string> TempNames() const {
    std::vector<std::string> names;
    std::error_code error;
    // A missing Temp folder sets error and yields an empty list. Names are sorted so the
    // comparison ignores directory order.
    for (const auto& entry : fs::directory_iterator(installation.Install().TempFolder(), error)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // These members come after the base fixture, so installation's root already exists when the key
  // is created.
  testing::SignifyKey key{installation.Root(), "publisher"};
  testing::TransferTestServer server;
  std::string address;
  std::string alpha = std::string(2000, 'a');
  std::string beta = std::string(3000, 'b');
};

TEST_F(FeedMethods, ARefreshedFeedIsListedAndItsPackageLandsInTemp) {
  // Before any refresh a feed is listed as seven strings: its address followed by six empty
  // fields.
  const auto before = Program(u"GetFeeds");
  EXPECT_EQ(std::get<std::vector<std::u16string>>(before.result),
            (std::vector<std::u16string>{ToUtf16(address), u"", u"", u"", u"", u"", u""}))
      << "a feed never checked";

  Refresh();
  const auto listed = std::get<std::vector<std::u16string>>(Program(u"GetFeeds").result);
  ASSERT_EQ(listed.size(), 7u);
  EXPECT_EQ(listed[1], u"test");
  EXPECT_EQ(listed[2], u"3");
  // Field 5 is in milliseconds, so any value past 1.6e12 marks a real time rather than seconds.
  EXPECT_GT(std::stoll(ToUtf8(listed[5])), 1'600'000'000'000) << "milliseconds since 1970";
  EXPECT_EQ(listed[6], u"accepted");

  ASSERT_EQ(Program(u"DownloadAddOn", {std::u16string(u"1")}).code, S_OK);
  // The result is told later from the main loop, so nothing has been told by the time Invoke
  // returns.
  EXPECT_TRUE(Calls("DownloadFinished").empty()) << "never inside the page's own call";
  ASSERT_TRUE(AwaitFinished("1"));
  EXPECT_EQ(Calls("DownloadFinished"), std::vector<std::string>{"page DownloadFinished(1|ok) ok"});
  EXPECT_EQ(TempNames(), std::vector<std::string>{"Alpha.zip"});
  EXPECT_EQ(installation.ReadFile("Temp/Alpha.zip"), alpha);
}

TEST_F(FeedMethods, WhatIsRefusedIsToldAsItsCodeAndLeavesTempEmpty) {
  Refresh();
  // The replacement keeps the offered size but not the bytes, so only the hash check can refuse
  // it.
  server.Serve("/feed/Beta.zip", {{.body = std::string(beta.size(), 'x')}});
  struct Case {
    std::u16string pid;
    std::string told;
  };
  // Pid 77 is not offered by the feed at all.
  for (const Case& c : std::vector<Case>{{u"77", "page DownloadFinished(77|no-offer) ok"}, {u"2", "page DownloadFinished(2|hash) ok"}}) {
    ASSERT_EQ(Program(u"DownloadAddOn", {c.pid}).code, S_OK);
    // This case's line can't be the last yet: either nothing has been told, or the last line
    // belongs to an earlier case.
    EXPECT_TRUE(Calls("DownloadFinished").empty() || Calls("DownloadFinished").back() != c.told) << "never inside the page's own call";
    ASSERT_TRUE(AwaitFinished(ToUtf8(c.pid)));
    EXPECT_EQ(Calls("DownloadFinished").back(), c.told);
  }
  EXPECT_EQ(TempNames(), std::vector<std::string>{});
}

TEST_F(FeedMethods, ProgressIsToldAtMostTenTimesASecond) {
  Refresh();
  // 3,000 bytes at 16 every 20 ms: about 190 arrivals over nearly 4 s.
  server.Serve("/feed/Beta.zip", {{.kind = Reply::Kind::Trickle, .body = beta}});
  const gint64 started = g_get_monotonic_time();
  ASSERT_EQ(Program(u"DownloadAddOn", {std::u16string(u"2")}).code, S_OK);
  ASSERT_TRUE(AwaitFinished("2"));
  const double seconds = static_cast<double>(g_get_monotonic_time() - started) / G_USEC_PER_SEC;
  const auto progress = Calls("DownloadProgress");
  ASSERT_GE(progress.size(), 2u);
  // The cap is ten calls a second plus one; for example, 3.8 s allows 39 calls.
  EXPECT_LE(static_cast<double>(progress.size()), seconds * 10 + 1) << progress.size() << " calls in " << seconds << " s";
  EXPECT_TRUE(progress.front().starts_with("page DownloadProgress(2|")) << progress.front();
  // The last report shows all 3000 bytes received.
  EXPECT_TRUE(progress.back().ends_with("|3000) ok")) << progress.back();
  EXPECT_EQ(Calls("DownloadFinished"), std::vector<std::string>{"page DownloadFinished(2|ok) ok"});
}

TEST_F(FeedMethods, ASecondRequestJoinsTheDownloadAndAPageThatGoesEndsIt) {
  Refresh();
  // A stalled reply keeps the transfer open until it is cancelled.
  server.Serve("/feed/Beta.zip", {{.kind = Reply::Kind::Stall}});
  ASSERT_EQ(Program(u"DownloadAddOn", {std::u16string(u"2")}).code, S_OK);
  // The second request for the same pid joins the transfer already running.
  ASSERT_EQ(Program(u"DownloadAddOn", {std::u16string(u"2")}).code, S_OK);
  ASSERT_TRUE(testing::RunUntil([&] { return server.Requests("/feed/Beta.zip") > 0; }));

  // The page going away cancels the one transfer only it was waiting for.
  host.Services().transfers.ForgetPage(host);
  // The cancelled transfer ends on the loop; it says nothing to the page that went.
  testing::RunUntil([] { return false; }, 0.5);
  EXPECT_EQ(server.Requests("/feed/Beta.zip"), 1) << "one transfer for both requests";
  EXPECT_TRUE(Calls("DownloadFinished").empty());
  EXPECT_EQ(TempNames(), std::vector<std::string>{});

  // Asked again, it is downloaded anew.
  server.Serve("/feed/Beta.zip", {{.body = beta}});
  // Nothing of the cancelled transfer remains, so a new request starts over and succeeds.
  ASSERT_EQ(Program(u"DownloadAddOn", {std::u16string(u"2")}).code, S_OK);
  ASSERT_TRUE(AwaitFinished("2"));
  EXPECT_EQ(Calls("DownloadFinished"), std::vector<std::string>{"page DownloadFinished(2|ok) ok"});
}

// Feeds added and removed as `feeds add` and `feeds remove` do, each outcome a short code.
class FeedChanges : public testing::BridgeFixture {
 protected:
  std::u16string Program(std::u16string_view name, const std::vector<PageValue>& arguments) {
    const InvokeOutcome outcome = ScriptBridge::Invoke(view, testing::ProgramMemberId(name), arguments);
    EXPECT_EQ(outcome.code, S_OK);
    return std::get<std::u16string>(outcome.result);
  }
  std::vector<std::u16string> Addresses() {
    const auto flat = std::get<std::vector<std::u16string>>(ScriptBridge::Invoke(view, testing::ProgramMemberId(u"GetFeeds"), {}).result);
    std::vector<std::u16string> addresses;
    // GetFeeds gives seven strings per feed with the address first, so stepping by seven collects
    // the addresses.
    for (size_t i = 0; i < flat.size(); i += 7) addresses.push_back(flat[i]);
    return addresses;
  }

  testing::SignifyKey key{installation.Root(), "publisher"};
};

TEST_F(FeedChanges, AreAnsweredAsShortCodes) {
  const std::u16string publicKey = ToUtf16(key.PublicKeyText());
  struct Case {
    std::u16string_view method;
    std::vector<PageValue> arguments;
    std::u16string code;
    std::vector<std::u16string> feeds;  // after it
  };
  const std::u16string a = u"https://a.example/f/", b = u"file:///srv/feed/";
  const Case cases[] = {
      {u"AddFeed", {std::u16string(u"ftp://a.example/f/"), publicKey}, u"address", {}},
      {u"AddFeed", {a, std::u16string(u"untrusted comment: no key\nAAAA\n")}, u"key", {}},
      {u"AddFeed", {a, publicKey + std::u16string(5000, u' ')}, u"key", {}},
      {u"AddFeed", {a, publicKey}, u"ok", {a}},
      {u"AddFeed", {b, publicKey}, u"ok", {a, b}},
      {u"AddFeed", {a, publicKey}, u"exists", {a, b}},
      {u"RemoveFeed", {std::u16string(u"https://c.example/")}, u"absent", {a, b}},
      {u"RemoveFeed", {std::u16string(u"no address")}, u"address", {a, b}},
      {u"RemoveFeed", {a}, u"ok", {b}},
  };
  for (const Case& c : cases) {
    // Every case's first argument is a string, so std::get always holds for the message.
    EXPECT_EQ(Program(c.method, c.arguments), c.code) << ToUtf8(c.method) << " " << ToUtf8(std::get<std::u16string>(c.arguments[0]));
    EXPECT_EQ(Addresses(), c.feeds);
  }
  // feeds.json cannot be written where a folder stands in its place.
  std::filesystem::remove(installation.Install().FeedsPath());
  // With a folder standing where feeds.json belongs, both adding and removing must report failed.
  std::filesystem::create_directory(installation.Install().FeedsPath());
  EXPECT_EQ(Program(u"AddFeed", {a, publicKey}), u"failed");
  EXPECT_EQ(Program(u"RemoveFeed", {b}), u"failed");
}

}  // namespace
}  // namespace wendrake
