#pragma once
// A refresh: every trusted feed fetched at once on the main loop, checked and
// recorded, and what the verified feeds offer merged into update.xml.
#include <libsoup/soup.h>

#include <functional>
#include <string>
#include <vector>

#include "core/Installation.h"
#include "feeds/FeedTrust.h"

namespace wendrake {

struct FeedRefreshResult {
  std::string address;
  FeedOutcome outcome = FeedOutcome::FetchFailed;
  std::string message;  // in words
};

struct FeedRefreshReport {
  std::vector<FeedRefreshResult> feeds;  // in the order the feeds were added
  // In words when feeds.json could not be read or update.xml not written.
  std::string problem;
};

// done is called once, from the main loop, after update.xml was written.
void StartFeedRefresh(SoupSession* session, const Installation& installation, GCancellable* cancellable, std::function<void(FeedRefreshReport)> done);

// Whether every feed verified and update.xml was written.
bool AllRefreshed(const FeedRefreshReport& report);

}  // namespace wendrake
