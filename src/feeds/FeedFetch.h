#pragma once
// A feed's feed.json and feed.json.sig fetched side by side, each into a
// temporary file that is read back and removed.
#include <libsoup/soup.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace wendrake {

struct FeedFetchResult {
  bool fetched = false;
  std::string feed;
  std::optional<std::string> signature;  // nothing when the feed has none
  std::string problem;  // in words, when not fetched
};

// `address` normalised; `folder` takes the temporary files. done is called
// once, from the main loop.
void StartFeedFetch(SoupSession* session, const std::string& address, const std::filesystem::path& folder, GCancellable* cancellable,
                    std::function<void(FeedFetchResult)> done);

}  // namespace wendrake
