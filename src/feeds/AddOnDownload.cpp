/*
 * Decides whether an add-on's offer may be fetched, then fetches it. DownloadableOffer reads the
 * offers, the trusted feeds and the installed add-ons, and RefusalOf turns a missing feed, an
 * expired feed or a downgrade into a result. An offer that passes goes to StartAddOnDownload,
 * which starts a transfer into Temp limited to the offer's length. Its completion maps a transfer
 * error through OutcomeOf, then compares the sha256, and only then commits the file as
 * <PlugName>.zip before calling done.
 */
#include "feeds/AddOnDownload.h"

#include <algorithm>

#include "feeds/FeedStore.h"
#include "feeds/FeedTime.h"
#include "platform/PrivateFolder.h"

namespace wendrake {
namespace {

// Folds the transfer errors into the coarser outcomes pages are told of; for example, both
// TooLarge and Truncated become LengthDiffers.
AddOnDownloadOutcome OutcomeOf(TransferError error) {
  switch (error) {
    case TransferError::None: return AddOnDownloadOutcome::Downloaded;
    case TransferError::Cancelled: return AddOnDownloadOutcome::Cancelled;
    case TransferError::Unreachable:
    case TransferError::ServerError: return AddOnDownloadOutcome::Unreachable;
    case TransferError::BadAddress:
    case TransferError::Untrusted:
    case TransferError::RedirectRefused:
    case TransferError::TooManyRedirects: return AddOnDownloadOutcome::Refused;
    case TransferError::TooLarge:
    case TransferError::Truncated: return AddOnDownloadOutcome::LengthDiffers;
    case TransferError::TooSlow:
    case TransferError::TimedOut: return AddOnDownloadOutcome::TooSlow;
    case TransferError::WriteFailed: return AddOnDownloadOutcome::NotSaved;
  }
  // Reached only for a value that is none of the enumerators.
  return AddOnDownloadOutcome::Unreachable;
}

// A result with no package; the offer stays empty when none was found.
AddOnDownloadResult Refusal(AddOnDownloadOutcome outcome, std::string message, AddOnOffer offer = {}) {
  return {outcome, std::move(message), std::move(offer), {}};
}

}  // namespace

std::string_view AddOnDownloadCode(AddOnDownloadOutcome outcome) {
  switch (outcome) {
    case AddOnDownloadOutcome::Downloaded: return "ok";
    case AddOnDownloadOutcome::NoOffer: return "no-offer";
    case AddOnDownloadOutcome::Stale: return "stale";
    case AddOnDownloadOutcome::Downgrade: return "downgrade";
    case AddOnDownloadOutcome::Unreachable: return "unreachable";
    case AddOnDownloadOutcome::Refused: return "refused";
    case AddOnDownloadOutcome::TooSlow: return "slow";
    case AddOnDownloadOutcome::LengthDiffers: return "length";
    case AddOnDownloadOutcome::HashDiffers: return "hash";
    case AddOnDownloadOutcome::NotSaved: return "disk";
    case AddOnDownloadOutcome::Cancelled: return "cancelled";
  }
  return "unreachable";
}

std::optional<AddOnDownloadResult> RefusalOf(const AddOnOffer& offer, const std::vector<TrustedFeed>& feeds,
                                             const std::optional<InstalledAddOn>& installed, std::int64_t now) {
  // The offer's feed must still be among the trusted feeds, matched by address.
  const auto feed = std::ranges::find(feeds, offer.feed, &TrustedFeed::address);
  if (feed == feeds.end()) return Refusal(AddOnDownloadOutcome::NoOffer, offer.feed + " is no longer a feed", offer);
  // Inclusive: a feed whose expiry equals now is already stale.
  if (feed->expires <= now)
    return Refusal(AddOnDownloadOutcome::Stale, offer.feed + " expired at " + FormatUtcTime(feed->expires) + "; its publisher has not renewed it", offer);
  // Only Older is refused, so an add-on that is not installed, a newer one and a reinstall of the
  // same release all pass.
  if (Standing(offer, installed) == OfferStanding::Older)
    return Refusal(AddOnDownloadOutcome::Downgrade,
                   offer.folder + " " + offer.version + " is older than the installed release; a snapshot puts an earlier version back", offer);
  return std::nullopt;
}

std::variant<AddOnOffer, AddOnDownloadResult> DownloadableOffer(const Installation& installation, std::string_view pid, std::int64_t now) {
  const auto offers = ReadOffers(installation);
  // Only an unreadable reference catalogue lands here; a missing one gives no offers, and so the
  // not-found refusal below.
  if (!offers) return Refusal(AddOnDownloadOutcome::NoOffer, installation.ReferenceCatalogPath().string() + " cannot be read");
  const auto offer = std::ranges::find(*offers, pid, &AddOnOffer::pid);
  if (offer == offers->end()) return Refusal(AddOnDownloadOutcome::NoOffer, "no feed offers add-on " + std::string(pid));
  const auto feeds = ReadTrustedFeeds(installation);
  // From here on, each refusal carries the offer that was found.
  if (!feeds) return Refusal(AddOnDownloadOutcome::NoOffer, installation.FeedsPath().string() + " cannot be read", *offer);
  // An unreadable installed catalogue reads as nothing installed, so it yields no downgrade
  // refusal.
  if (auto refusal = RefusalOf(*offer, *feeds, InstalledOf(ReadInstalledAddOns(installation), pid), now)) return std::move(*refusal);
  return *offer;
}

void StartAddOnDownload(SoupSession* session, const Installation& installation, AddOnOffer offer, GCancellable* cancellable,
                        TransferProgress progress, std::function<void(AddOnDownloadResult)> done) {
  const std::filesystem::path temp = installation.TempFolder();
  const std::filesystem::path package = temp / (offer.folder + ".zip");
  // A Temp that cannot be made fails the download as one that cannot be written.
  MakePrivateFolders(temp);
  // The transfer is limited to the offer's length, converted to a signed count.
  DownloadRequest request{offer.url, temp, TransferLimits::Exactly(static_cast<std::int64_t>(offer.length))};
  StartDownload(session, std::move(request), cancellable, std::move(progress),
                [offer = std::move(offer), package, done = std::move(done)](DownloadResult download) mutable {
                  // Starts as success; each failed check below overwrites the outcome and message,
                  // and package is set only when every check passes.
                  AddOnDownloadResult result{AddOnDownloadOutcome::Downloaded, offer.folder + " " + offer.version + " downloaded", std::move(offer), {}};
                  if (download.error != TransferError::None) {
                    result.outcome = OutcomeOf(download.error);
                    result.message = std::string(TransferErrorWords(download.error)) + " (" + download.detail + ")";
                  } else if (download.sha256 != result.offer.sha256) {
                    // A hash that differs is caught before the commit, so the file never takes the
                    // package's name.
                    result.outcome = AddOnDownloadOutcome::HashDiffers;
                    result.message = "the package is not the one the feed signed (sha256 " + download.sha256 + ", not " + result.offer.sha256 + ")";
                  } else if (!download.file.CommitAs(package)) {
                    // The commit to the final name is the last step, reached only after the
                    // transfer and the hash have both passed.
                    result.outcome = AddOnDownloadOutcome::NotSaved;
                    result.message = package.string() + " cannot be written";
                  } else {
                    result.package = package;
                  }
                  // done is called once for every outcome.
                  done(std::move(result));
                });
}

}  // namespace wendrake
