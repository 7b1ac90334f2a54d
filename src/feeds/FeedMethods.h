#pragma once
// The add-on feed methods installation pages call on window.wendrake.
#include <string>
#include <string_view>
#include <vector>

#include "core/PageHost.h"

namespace wendrake {

// Starts a refresh of every trusted feed; the page gets FeedsRefreshed("ok") once
// every feed verified and update.xml was written, FeedsRefreshed("failed") else.
void RefreshFeeds(const PageHost& view);

// Starts the download of the package a feed offers for `pid` into
// Temp/<PlugName>.zip; the page gets DownloadProgress(pid, received, total) and
// then DownloadFinished(pid, code), code as AddOnDownloadCode words it.
void DownloadAddOn(const PageHost& view, std::u16string_view pid);

// The trusted feeds in the order they were added, seven texts each: address, feed
// id, version, published, expires, last check (the times in milliseconds since
// 1970, UTC) and the last check's result; what is not known yet is empty.
std::vector<std::u16string> GetFeeds(const PageHost& view);

// Trusts the feed at `address` with the signify public key `publicKeyText` (a .pub
// file's text), as `feeds add` does: "ok", "exists" (remove it first to pin
// another key), "address" (no http, https or file address of a feed's folder),
// "key" (no signify public key) or "failed" (feeds.json cannot be written).
std::u16string AddFeed(const PageHost& view, std::u16string_view address, std::u16string_view publicKeyText);
// Stops trusting the feed, as `feeds remove` does: "ok", "absent", "address" or "failed".
std::u16string RemoveFeed(const PageHost& view, std::u16string_view address);

}  // namespace wendrake
