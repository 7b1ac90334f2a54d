// feed.json read strictly: each field's type and form, and the document as feed
// build writes it read back the same.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

#include "feeds/FeedDocument.h"
#include "feeds/FeedTime.h"

namespace wendrake {
namespace {

using Json = nlohmann::json;

// Checks ParseFeedDocument against one valid feed and many one-field corruptions of it. It also
// checks that FeedDocumentJson round-trips without loss. ValidFeed is the shared base: each
// refusal case takes a fresh copy, applies one edit, and must both fail and fill the problem text,
// so each case tests one rule alone. A last test pads the feed past kMostFeedBytes to reach the
// size refusal.
const std::string kHash(64, 'a');

Json ValidFeed() {
  // Alpha carries an upper-case hash, a relative percent-escaped url and a changelog. Beta has an
  // absolute https url, length 0 and no changelog, so optional fields and edge values are part of
  // the accepted base.
  return Json::parse(R"({"feed": "demo", "version": 3, "published": "2026-12-01T10:00:00Z", "expires": "2026-12-31T10:00:00.5Z",
    "addons": [{"pid": "1719", "name": "Alpha", "folder": "Alpha", "version": "1.2", "seq": 4, "url": "packages/Alpha%201.2.zip",
                "length": 1234, "sha256": ")" +
                     std::string(64, 'A') + R"(", "changelog": "Faster."},
               {"pid": "88", "name": "Beta", "folder": "Beta", "version": "0.1", "seq": 1, "url": "https://cdn.example/b.zip",
                "length": 0, "sha256": ")" +
                     kHash + R"("}]})");
}

TEST(FeedDocument, ReadsAWellFormedFeed) {
  const auto document = ParseFeedDocument(ValidFeed().dump());
  ASSERT_TRUE(document);
  EXPECT_EQ(document->feed, "demo");
  EXPECT_EQ(document->version, 3);
  EXPECT_EQ(document->published, *ParseUtcTime("2026-12-01T10:00:00Z"));
  // The expiry is half a second past 30 days, yet the difference must be exactly 2592000 seconds,
  // so fractional seconds are dropped when times are read.
  EXPECT_EQ(document->expires - document->published, 30 * 24 * 3600);
  ASSERT_EQ(document->addons.size(), 2u);
  EXPECT_EQ(document->addons[0].sha256, std::string(64, 'a')) << "kept in lower case";
  EXPECT_EQ(document->addons[0].seq, 4);
  EXPECT_EQ(document->addons[0].changelog, "Faster.");
  // Beta has no changelog field, and that reads as an empty string rather than a refusal.
  EXPECT_EQ(document->addons[1].changelog, "");
  // Writing the parsed document back and parsing it again must give an equal document, optional
  // wrapper included.
  EXPECT_EQ(ParseFeedDocument(FeedDocumentJson(*document)), document);
}

TEST(FeedDocument, RefusesEveryMalformedField) {
  using Edit = std::function<void(Json&)>;
  // Each helper returns an edit that captures its field and value by copy, so the edit stays
  // usable in the table after the helper returns. addOn and without touch only the first add-on.
  auto addOn = [](const char* field, Json value) -> Edit { return [=](Json& feed) { feed["addons"][0][field] = value; }; };
  auto top = [](const char* field, Json value) -> Edit { return [=](Json& feed) { feed[field] = value; }; };
  auto without = [](const char* field) -> Edit { return [=](Json& feed) { feed["addons"][0].erase(field); }; };
  // Each case breaks one rule. Version must be a positive whole number within int64, and 1 << 63
  // is one past its largest value. Times must be full UTC instants ending in Z. A folder must be a
  // single path name. Pids and folders must be unique, folders ignoring case, so ALPHA clashes
  // with Alpha.
  const std::vector<std::pair<std::string, Edit>> cases = {
      {"no feed id", [](Json& feed) { feed.erase("feed"); }},
      {"empty feed id", top("feed", "")},
      {"feed id a number", top("feed", 7)},
      {"version 0", top("version", 0)},
      {"version a fraction", top("version", 3.5)},
      {"version text", top("version", "3")},
      {"version beyond 64 bits", top("version", std::uint64_t{1} << 63)},
      {"published with an offset", top("published", "2026-12-01T10:00:00+01:00")},
      {"published without zone", top("published", "2026-12-01T10:00:00")},
      {"published a date only", top("published", "2026-12-01")},
      {"expires on 30 February", top("expires", "2026-02-30T10:00:00Z")},
      {"expires at hour 24", top("expires", "2026-12-01T24:00:00Z")},
      {"expires in year 0", top("expires", "0000-12-01T10:00:00Z")},
      {"expires a number", top("expires", 1800000000)},
      {"addons an object", top("addons", Json::object())},
      {"an add-on a text", [](Json& feed) { feed["addons"][1] = "Beta"; }},
      {"no pid", without("pid")},
      {"pid a number", addOn("pid", 1719)},
      {"no name", without("name")},
      {"no folder", without("folder")},
      {"folder ..", addOn("folder", "..")},
      {"folder with a separator", addOn("folder", "Alpha/Sub")},
      {"folder with a backslash", addOn("folder", "..\\Alpha")},
      {"folder with a NUL", addOn("folder", std::string("Al\0pha", 6))},
      {"no version", without("version")},
      {"version a number", addOn("version", 1.2)},
      {"no seq", without("seq")},
      {"seq negative", addOn("seq", -1)},
      {"seq a fraction", addOn("seq", 1.5)},
      {"no url", without("url")},
      {"url ftp", addOn("url", "ftp://example.org/a.zip")},
      {"url javascript", addOn("url", "javascript:alert(1)")},
      {"url another host without scheme", addOn("url", "//evil.example/a.zip")},
      {"url http without host", addOn("url", "http:///a.zip")},
      {"no length", without("length")},
      {"length negative", addOn("length", -1)},
      {"length text", addOn("length", "1234")},
      {"no sha256", without("sha256")},
      {"sha256 63 digits", addOn("sha256", kHash.substr(1))},
      {"sha256 not hex", addOn("sha256", std::string(63, 'a') + "g")},
      {"changelog a number", addOn("changelog", 3)},
      {"a pid twice", [](Json& feed) { feed["addons"][1]["pid"] = "1719"; }},
      {"a folder twice in other case", [](Json& feed) { feed["addons"][1]["folder"] = "ALPHA"; }},
  };
  for (const auto& [what, edit] : cases) {
    // A fresh copy for every case, so no edit carries into the next one.
    Json feed = ValidFeed();
    edit(feed);
    std::string problem;
    EXPECT_FALSE(ParseFeedDocument(feed.dump(), &problem)) << what;
    EXPECT_FALSE(problem.empty()) << what;
  }
  // Input that is not a feed object at all: empty text, a JSON array, cut-off JSON and bytes that
  // are not valid UTF-8. The problem argument may be left out.
  for (const std::string text : {"", "[]", "{\"feed\": ", "\xff\xfe"}) EXPECT_FALSE(ParseFeedDocument(text)) << text;
}

TEST(FeedDocument, RefusesAFeedLargerThanItsCap) {
  Json feed = ValidFeed();
  // The padding string alone has kMostFeedBytes characters, so the dumped text is over the cap
  // whatever else the feed holds.
  feed["padding"] = std::string(kMostFeedBytes, ' ');
  std::string problem;
  EXPECT_FALSE(ParseFeedDocument(feed.dump(), &problem));
  // The refusal message must state the cap in readable units.
  EXPECT_NE(problem.find("32 MiB"), std::string::npos) << problem;
}

}  // namespace
}  // namespace wendrake
