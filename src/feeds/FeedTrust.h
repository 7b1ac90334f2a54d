#pragma once
// Whether fetched feed bytes may be believed, given what the feed last proved:
// the signature by the pinned key first, then the document, then that it is
// this feed, no older than what was trusted, current and not from the future.
// The feed's id is pinned by the first feed that verifies.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "feeds/FeedDocument.h"
#include "feeds/Signify.h"

namespace wendrake {

// How far a publisher's clock may run ahead of ours.
inline constexpr std::int64_t kMostClockSkewSeconds = 60;

struct TrustedFeed {
  std::string address;  // normalised, see NormaliseFeedAddress
  SignifyPublicKey key;
  // Empty until a feed first verifies; then only that id is taken.
  std::string feedId;
  std::int64_t version = 0;  // 0: nothing trusted yet
  std::string sha256;  // of the bytes trusted at `version`
  std::int64_t published = 0;
  std::int64_t expires = 0;
  std::int64_t lastCheck = 0;  // 0: never checked
  std::string lastResult;  // a FeedOutcomeCode
  std::string lastMessage;  // in words
};

enum class FeedOutcome {
  Accepted,  // a newer version: offer what it holds
  Unchanged,  // the trusted version, byte for byte
  SignatureMissing,
  SignatureMalformed,
  SignatureByOtherKey,
  SignatureInvalid,
  TooLarge,
  Malformed,
  OtherFeed,
  Replayed,  // older than the trusted version
  VersionReused,  // the trusted version with other bytes
  FromFuture,
  Stale,
  UnknownFeed,  // no such feed is trusted
  NotRecorded,  // verified, but the trusted state could not be written
  FetchFailed,  // the transfer layer's word for a feed it could not fetch
};

// Whether what the feed holds may be offered: Accepted and Unchanged only.
bool Offers(FeedOutcome outcome);
// For the trusted state and scripts: "accepted", "stale", ...
std::string_view FeedOutcomeCode(FeedOutcome outcome);

struct FeedVerdict {
  FeedOutcome outcome = FeedOutcome::Malformed;
  std::string message;  // in words, for the command line and the log
  std::optional<FeedDocument> document;  // when Offers(outcome)
  std::string sha256;  // of the feed bytes, once their signature verified
};

// `signatureFile` nothing when the feed has none. `now` in seconds since the epoch.
FeedVerdict CheckFeed(const TrustedFeed& trusted, std::string_view feedBytes, const std::optional<std::string>& signatureFile, std::int64_t now);

// The state after a check: the last check always, the trusted version only when accepted.
TrustedFeed AfterCheck(TrustedFeed trusted, const FeedVerdict& verdict, std::int64_t now);

}  // namespace wendrake
