#include "feeds/FeedMethods.h"

#include "core/Text.h"
#include "feeds/FeedStore.h"

namespace wendrake {
namespace {

std::u16string NumberOrEmpty(std::int64_t number) { return number ? ToUtf16(std::to_string(number)) : u""; }

}  // namespace

void RefreshFeeds(const PageHost& view) { view.Services().transfers.RefreshFeeds(view.Install(), view.Page()); }

void DownloadAddOn(const PageHost& view, std::u16string_view pid) { view.Services().transfers.DownloadAddOn(view.Install(), view.Page(), ToUtf8(pid)); }

std::vector<std::u16string> GetFeeds(const PageHost& view) {
  std::vector<std::u16string> fields;
  // An unreadable feeds.json lists nothing; the refresh reports it as failed.
  for (const TrustedFeed& feed : ReadTrustedFeeds(view.Install()).value_or(std::vector<TrustedFeed>{}))
    fields.insert(fields.end(), {ToUtf16(feed.address), ToUtf16(feed.feedId), NumberOrEmpty(feed.version), NumberOrEmpty(feed.published * 1000),
                                 NumberOrEmpty(feed.expires * 1000), NumberOrEmpty(feed.lastCheck * 1000), ToUtf16(feed.lastResult)});
  return fields;
}

}  // namespace wendrake
