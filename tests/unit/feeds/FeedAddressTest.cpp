// Feed addresses as kept and compared, and package addresses resolved below them.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "feeds/FeedAddress.h"

namespace wendrake {
namespace {

// Folders gain a trailing slash and a lowercase scheme and host. Other schemes, an empty host, a
// query, bare paths and empty text all give nullopt.
TEST(FeedAddress, NormalisesFeedFolders) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"https://example.org/feed", "https://example.org/feed/"},
      {"https://example.org/feed/", "https://example.org/feed/"},
      {"HTTP://Example.org:8080/a/", "http://example.org:8080/a/"},
      {"file:///srv/feed", "file:///srv/feed/"},
      {"ftp://example.org/feed/", std::nullopt},
      {"https:///feed/", std::nullopt},
      {"https://example.org/feed/?x=1", std::nullopt},
      {"/srv/feed", std::nullopt},
      {"feed", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(NormaliseFeedAddress(text), expected) << text;
}

// References resolve as relative URLs against the feed folder, including "..", and percent escapes
// are kept. Absolute http(s) is accepted from any feed. file: URLs, in any case, are accepted only
// from file feeds.
TEST(FeedAddress, ResolvesPackagesAndKeepsRemoteFeedsOffLocalFiles) {
  const std::vector<std::tuple<std::string, std::string, std::optional<std::string>>> cases = {
      {"https://example.org/feed/", "p/Alpha.zip", "https://example.org/feed/p/Alpha.zip"},
      {"https://example.org/feed/", "../Alpha.zip", "https://example.org/Alpha.zip"},
      {"https://example.org/feed/", "http://cdn.example/a.zip", "http://cdn.example/a.zip"},
      {"https://example.org/feed/", "file:///etc/passwd", std::nullopt},
      {"http://example.org/feed/", "FILE:///etc/passwd", std::nullopt},
      {"file:///srv/feed/", "Alpha%20Beta.zip", "file:///srv/feed/Alpha%20Beta.zip"},
      {"file:///srv/feed/", "file:///srv/other/a.zip", "file:///srv/other/a.zip"},
      {"file:///srv/feed/", "https://cdn.example/a.zip", "https://cdn.example/a.zip"},
  };
  // Both inputs are printed, so a failing row can be identified.
  for (const auto& [feed, url, expected] : cases) EXPECT_EQ(ResolvePackageAddress(feed, url), expected) << feed << " " << url;
}

}  // namespace
}  // namespace wendrake
