/*
 * Backs the feed methods that pages call. Refresh and download are passed on to the transfer
 * service, and feeds.json is listed as text. Addresses are normalised and keys parsed before the
 * store is changed, and each outcome is turned into a short word for the page.
 */
#include "feeds/FeedMethods.h"

#include "core/Text.h"
#include "feeds/FeedAddress.h"
#include "feeds/FeedStore.h"
#include "feeds/Signify.h"

namespace wendrake {
namespace {

// Zero is shown as empty, which the page reads as "not known yet".
std::u16string NumberOrEmpty(std::int64_t number) { return number ? ToUtf16(std::to_string(number)) : u""; }

// Done gives "ok", and AlreadyThere or NotThere give the caller's word. Failed, or any value not
// handled here, gives "failed".
std::u16string CodeOf(FeedChange change, std::u16string_view notDone) {
  switch (change) {
    case FeedChange::Done: return u"ok";
    case FeedChange::AlreadyThere:
    case FeedChange::NotThere: return std::u16string(notDone);
    case FeedChange::Failed: break;
  }
  return u"failed";
}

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

std::u16string AddFeed(const PageHost& view, std::u16string_view address, std::u16string_view publicKeyText) {
  const auto normalised = NormaliseFeedAddress(ToUtf8(address));
  if (!normalised) return u"address";
  // A key file is a few lines; the same bound as one read from disk.
  const std::string keyText = ToUtf8(publicKeyText);
  // A key text longer than kMostSignatureBytes is refused without being parsed.
  const auto key = keyText.size() <= kMostSignatureBytes ? ParseSignifyPublicKey(keyText) : std::nullopt;
  if (!key) return u"key";
  // AlreadyThere gives "exists".
  return CodeOf(AddTrustedFeed(view.Install(), *normalised, *key), u"exists");
}

std::u16string RemoveFeed(const PageHost& view, std::u16string_view address) {
  const auto normalised = NormaliseFeedAddress(ToUtf8(address));
  if (!normalised) return u"address";
  // NotThere gives "absent".
  return CodeOf(RemoveTrustedFeed(view.Install(), *normalised), u"absent");
}

}  // namespace wendrake
