/*
 * Decides whether fetched feed bytes may be believed against a feed's trusted state, and computes
 * the state to store afterwards. CheckFeed stops at the first failed test and parses the document
 * only once the signature verifies. AfterCheck then stamps the check on a copy of the state.
 */
#include "feeds/FeedTrust.h"

#include "feeds/FeedTime.h"
#include "feeds/Sha256.h"

namespace wendrake {
namespace {

// Refusals carry no document and no hash, so nothing of a refused feed can be offered or pinned.
FeedVerdict Refusal(FeedOutcome outcome, std::string message) { return {outcome, std::move(message), std::nullopt, ""}; }

}  // namespace

bool Offers(FeedOutcome outcome) { return outcome == FeedOutcome::Accepted || outcome == FeedOutcome::Unchanged; }

std::string_view FeedOutcomeCode(FeedOutcome outcome) {
  switch (outcome) {
    case FeedOutcome::Accepted: return "accepted";
    case FeedOutcome::Unchanged: return "unchanged";
    case FeedOutcome::SignatureMissing: return "signature-missing";
    case FeedOutcome::SignatureMalformed: return "signature-malformed";
    case FeedOutcome::SignatureByOtherKey: return "signature-other-key";
    case FeedOutcome::SignatureInvalid: return "signature-invalid";
    case FeedOutcome::TooLarge: return "too-large";
    case FeedOutcome::Malformed: return "malformed";
    case FeedOutcome::OtherFeed: return "other-feed";
    case FeedOutcome::Replayed: return "replayed";
    case FeedOutcome::VersionReused: return "version-reused";
    case FeedOutcome::FromFuture: return "from-future";
    case FeedOutcome::Stale: return "stale";
    case FeedOutcome::UnknownFeed: return "unknown-feed";
    case FeedOutcome::NotRecorded: return "not-recorded";
    case FeedOutcome::FetchFailed: return "fetch-failed";
  }
  // Reached only for a value outside the enum.
  return "";
}

FeedVerdict CheckFeed(const TrustedFeed& trusted, std::string_view feedBytes, const std::optional<std::string>& signatureFile, std::int64_t now) {
  if (feedBytes.size() > kMostFeedBytes) return Refusal(FeedOutcome::TooLarge, "feed.json is larger than 32 MiB");
  if (!signatureFile) return Refusal(FeedOutcome::SignatureMissing, "feed.json.sig is missing: the feed is not signed");
  switch (CheckSignifySignature(trusted.key, *signatureFile, feedBytes)) {
    case SignatureCheck::Verified: break;
    case SignatureCheck::Malformed: return Refusal(FeedOutcome::SignatureMalformed, "feed.json.sig is no signify signature (or larger than 4 KiB)");
    case SignatureCheck::OtherKey:
      return Refusal(FeedOutcome::SignatureByOtherKey, "feed.json.sig was made with another key than the one this feed was added with");
    case SignatureCheck::Invalid:
      return Refusal(FeedOutcome::SignatureInvalid, "the signature does not verify with the pinned key: feed.json was altered");
  }

  std::string problem;
  auto document = ParseFeedDocument(feedBytes, &problem);
  if (!document) return Refusal(FeedOutcome::Malformed, "feed.json is signed but malformed: " + problem);
  // Hashed only after the signature verified. The hash decides between Unchanged and VersionReused
  // and becomes the pinned hash when the feed is accepted.
  const std::string sha256 = Sha256Hex(feedBytes);
  // An empty feedId accepts any id, which AfterCheck then pins.
  if (!trusted.feedId.empty() && document->feed != trusted.feedId)
    return Refusal(FeedOutcome::OtherFeed, "feed.json is of the feed \"" + document->feed + "\", not \"" + trusted.feedId + "\"");
  // With trusted version 5, version 4 is Replayed, 5 with the trusted bytes is Unchanged, 5 with
  // other bytes is VersionReused, and 6 goes on to the time checks. A feed never trusted has
  // version 0 and an empty hash, so a document at version 0 is refused as VersionReused.
  if (document->version < trusted.version)
    return Refusal(FeedOutcome::Replayed, "feed.json is version " + std::to_string(document->version) + ", older than the trusted version " +
                                              std::to_string(trusted.version) + ": an old feed replayed");
  if (document->version == trusted.version && sha256 != trusted.sha256)
    return Refusal(FeedOutcome::VersionReused,
                   "feed.json is version " + std::to_string(document->version) + " again but with other content than was trusted at that version");
  // With kMostClockSkewSeconds at 60 and now at 1000, published 1060 passes and 1061 is refused.
  if (document->published > now + kMostClockSkewSeconds)
    return Refusal(FeedOutcome::FromFuture, "feed.json was published in the future (" + FormatUtcTime(document->published) + ")");
  // Expiry at exactly now is already stale. This runs after the version checks, so an unchanged
  // but expired feed is Stale, not Unchanged.
  if (document->expires <= now)
    return Refusal(FeedOutcome::Stale, "the feed is stale: it expired at " + FormatUtcTime(document->expires) + "; nothing new is offered from it");
  const bool same = document->version == trusted.version;
  FeedVerdict verdict{same ? FeedOutcome::Unchanged : FeedOutcome::Accepted, "", std::move(document), sha256};
  verdict.message = (same ? "unchanged at version " : "verified version ") + std::to_string(verdict.document->version);
  return verdict;
}

TrustedFeed AfterCheck(TrustedFeed trusted, const FeedVerdict& verdict, std::int64_t now) {
  trusted.lastCheck = now;
  trusted.lastResult = FeedOutcomeCode(verdict.outcome);
  trusted.lastMessage = verdict.message;
  // Unchanged leaves the trusted fields as they were, since they already match; a verdict without
  // a document changes nothing either.
  if (verdict.outcome == FeedOutcome::Accepted && verdict.document) {
    trusted.feedId = verdict.document->feed;
    trusted.version = verdict.document->version;
    trusted.sha256 = verdict.sha256;
    trusted.published = verdict.document->published;
    trusted.expires = verdict.document->expires;
  }
  return trusted;
}

}  // namespace wendrake
