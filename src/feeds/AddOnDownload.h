#pragma once
// Fetches the package a feed offers for an add-on into Temp/<PlugName>.zip, where
// the installation takes it: only once its length and hash are the offer's, under
// a temporary name until then, and never a downgrade or from a stale feed.
#include <filesystem>
#include <functional>
#include <string>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include <libsoup/soup.h>

#include "core/Installation.h"
#include "feeds/AddOnOffer.h"
#include "feeds/FeedTrust.h"
#include "feeds/TransferDownload.h"

namespace wendrake {

enum class AddOnDownloadOutcome {
  Downloaded,
  NoOffer,  // no trusted feed offers the pid
  Stale,  // the feed offering it has expired
  Downgrade,  // a lower seq than the installed one
  Unreachable,  // no connection, no such file, an error from the server
  Refused,  // a redirect or address that is not allowed, an untrusted certificate
  TooSlow,  // the server stalled or trickled, or the deadline passed
  LengthDiffers,
  HashDiffers,
  NotSaved,  // Temp could not be written
  Cancelled,
};

// A short code for pages ("ok", "stale", "hash", ...): they word it themselves.
std::string_view AddOnDownloadCode(AddOnDownloadOutcome outcome);

struct AddOnDownloadResult {
  AddOnDownloadOutcome outcome = AddOnDownloadOutcome::NoOffer;
  std::string message;  // in words, for the command line and the log
  AddOnOffer offer;  // what was fetched, when there was an offer
  std::filesystem::path package;  // Temp/<PlugName>.zip once downloaded
};

// Why an offer is not downloaded, given the trusted feeds and the installed item;
// nothing when it may be.
std::optional<AddOnDownloadResult> RefusalOf(const AddOnOffer& offer, const std::vector<TrustedFeed>& feeds,
                                             const std::optional<InstalledAddOn>& installed, std::int64_t now);

// The offer of that pid, or why it is not downloaded. `now` in seconds since the epoch.
std::variant<AddOnOffer, AddOnDownloadResult> DownloadableOffer(const Installation& installation, std::string_view pid, std::int64_t now);

// Downloads an offer that DownloadableOffer gave; done is called from the main
// loop, never inside this call.
void StartAddOnDownload(SoupSession* session, const Installation& installation, AddOnOffer offer, GCancellable* cancellable,
                        TransferProgress progress, std::function<void(AddOnDownloadResult)> done);

}  // namespace wendrake
