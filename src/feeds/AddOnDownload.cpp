#include "feeds/AddOnDownload.h"

#include <algorithm>

#include "feeds/FeedStore.h"
#include "feeds/FeedTime.h"
#include "platform/PrivateFolder.h"

namespace wendrake {
namespace {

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
  return AddOnDownloadOutcome::Unreachable;
}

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

std::variant<AddOnOffer, AddOnDownloadResult> DownloadableOffer(const Installation& installation, std::string_view pid, std::int64_t now) {
  const auto offers = ReadOffers(installation);
  if (!offers) return Refusal(AddOnDownloadOutcome::NoOffer, installation.ReferenceCatalogPath().string() + " cannot be read");
  const auto offer = std::ranges::find(*offers, pid, &AddOnOffer::pid);
  if (offer == offers->end()) return Refusal(AddOnDownloadOutcome::NoOffer, "no feed offers add-on " + std::string(pid));

  const auto feeds = ReadTrustedFeeds(installation);
  if (!feeds) return Refusal(AddOnDownloadOutcome::NoOffer, installation.FeedsPath().string() + " cannot be read", *offer);
  const auto feed = std::ranges::find(*feeds, offer->feed, &TrustedFeed::address);
  if (feed == feeds->end()) return Refusal(AddOnDownloadOutcome::NoOffer, offer->feed + " is no longer a feed", *offer);
  if (feed->expires <= now)
    return Refusal(AddOnDownloadOutcome::Stale, offer->feed + " expired at " + FormatUtcTime(feed->expires) + "; its publisher has not renewed it", *offer);

  if (Standing(*offer, ReadInstalled(installation, pid)) == OfferStanding::Older)
    return Refusal(AddOnDownloadOutcome::Downgrade,
                   offer->folder + " " + offer->version + " is older than the installed release; a snapshot puts an earlier version back", *offer);
  return *offer;
}

void StartAddOnDownload(SoupSession* session, const Installation& installation, AddOnOffer offer, GCancellable* cancellable,
                        TransferProgress progress, std::function<void(AddOnDownloadResult)> done) {
  const std::filesystem::path temp = installation.TempFolder();
  const std::filesystem::path package = temp / (offer.folder + ".zip");
  // A Temp that cannot be made fails the download as one that cannot be written.
  MakePrivateFolders(temp);
  DownloadRequest request{offer.url, temp, TransferLimits::Exactly(static_cast<std::int64_t>(offer.length))};
  StartDownload(session, std::move(request), cancellable, std::move(progress),
                [offer = std::move(offer), package, done = std::move(done)](DownloadResult download) mutable {
                  if (download.error != TransferError::None) {
                    const std::string words = TransferErrorWords(download.error);
                    return done(Refusal(OutcomeOf(download.error), offer.folder + ": " + words + " (" + download.detail + ")", std::move(offer)));
                  }
                  if (download.sha256 != offer.sha256)
                    return done(Refusal(AddOnDownloadOutcome::HashDiffers,
                                        offer.folder + ": the package is not the one the feed signed (sha256 " + download.sha256 + ", not " + offer.sha256 + ")",
                                        std::move(offer)));
                  if (!download.file.CommitAs(package))
                    return done(Refusal(AddOnDownloadOutcome::NotSaved, package.string() + " cannot be written", std::move(offer)));
                  done({AddOnDownloadOutcome::Downloaded, offer.folder + " " + offer.version + " downloaded", std::move(offer), package});
                });
}

}  // namespace wendrake
