#pragma once
// The feeds the user trusts, kept in the installation's feeds.json. Every change
// reads, changes and replaces the file under its lock, so the launcher, wendrakectl
// and scripts never lose each other's checks.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Installation.h"
#include "feeds/FeedTrust.h"

namespace wendrake {

// Nothing when feeds.json exists but cannot be read or is malformed: a broken
// trusted state is never taken for an empty one. No file: no feeds.
std::optional<std::vector<TrustedFeed>> ReadTrustedFeeds(const Installation& installation);

enum class FeedChange { Done, AlreadyThere, NotThere, Failed };

// `address` normalised (NormaliseFeedAddress).
FeedChange AddTrustedFeed(const Installation& installation, const std::string& address, const SignifyPublicKey& key);
FeedChange RemoveTrustedFeed(const Installation& installation, const std::string& address);

// Checks fetched bytes against the feed's trusted state and records the check,
// as one step under the lock. A verified feed whose state cannot be written is
// refused (NotRecorded): a version offered but not remembered could be replayed.
FeedVerdict VerifyAndRecordFeed(const Installation& installation, const std::string& address, std::string_view feedBytes,
                                const std::optional<std::string>& signatureFile, std::int64_t now);

// Records that the feed could not be fetched; its trust stays as it was.
bool RecordFetchFailure(const Installation& installation, const std::string& address, const std::string& message, std::int64_t now);

}  // namespace wendrake
