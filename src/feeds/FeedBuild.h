#pragma once
// A publisher's feed.json made from the folder it is served from: addons.json
// lists what is offered ({"feed": ID, "addons": [{"pid", "name", "folder",
// "version", "file", "changelog"}]}, files relative to the folder) and the
// package files give each one's length and hash. Against the previous feed.json
// in the folder, the feed's version grows by one and each pid's seq grows when
// its version changed. The feed's id is the previous feed.json's (players pinned
// it); addons.json's "feed" names it for the first build and may only repeat it.
#include <cstdint>
#include <filesystem>
#include <string>

#include "feeds/FeedDocument.h"

namespace wendrake {

struct FeedBuildResult {
  bool built = false;
  std::string problem;  // in words, when not built
  FeedDocument document;
};

// Replaces <folder>/feed.json whole or leaves it as it was.
FeedBuildResult BuildFeed(const std::filesystem::path& folder, std::int64_t expiresInDays, std::int64_t now);

}  // namespace wendrake
