#pragma once
// feed.json: what a publisher offers, read only once its signature verified.
// Every field is checked for its type and form; fields this version does not
// know are ignored, so a later format can add some.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wendrake {

// 20,000 add-ons make about 6 MB.
inline constexpr std::size_t kMostFeedBytes = std::size_t{32} << 20;

struct FeedAddOn {
  std::string pid;
  std::string name;
  std::string folder;  // the add-on's folder, a single folder name
  std::string version;
  std::int64_t seq = 0;  // grows with every release of the pid
  std::string url;  // relative to the feed, or absolute
  std::uint64_t length = 0;
  std::string sha256;  // lower-case hex
  std::string changelog;

  bool operator==(const FeedAddOn&) const = default;
};

struct FeedDocument {
  std::string feed;  // the feed's id
  std::int64_t version = 0;
  std::int64_t published = 0;  // seconds since the epoch
  std::int64_t expires = 0;
  std::vector<FeedAddOn> addons;

  bool operator==(const FeedDocument&) const = default;
};

// Nothing, with the reason in `problem`, for anything but a well-formed feed
// no larger than kMostFeedBytes whose pids and folders are each offered once.
std::optional<FeedDocument> ParseFeedDocument(std::string_view bytes, std::string* problem = nullptr);

// The document as feed build writes it.
std::string FeedDocumentJson(const FeedDocument& document);

}  // namespace wendrake
