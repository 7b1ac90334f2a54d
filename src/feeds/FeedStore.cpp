/*
 * Keeps the trusted feeds in feeds.json as an ordered JSON object whose "feeds" array holds one
 * object per feed. Every public call takes the CatalogLock on the feeds path, shared for reading
 * and exclusive for changes. Each then works through ReadLocked, and calls that change the list
 * follow with WriteLocked, so each read-change-write runs as one step under the lock. Times are
 * stored as UTC text with the empty string standing for 0. An entry that fails any check makes the
 * whole file unreadable rather than being skipped.
 */
#include "feeds/FeedStore.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "addons/CatalogLock.h"
#include "feeds/FeedTime.h"
#include "platform/AtomicFile.h"
#include "platform/RegularFile.h"

namespace wendrake {
namespace {

using Json = nlohmann::ordered_json;

// 0 becomes "" and TimeOrZero turns "" back into 0, so unset times survive a round trip.
std::string TimeOrEmpty(std::int64_t seconds) { return seconds ? FormatUtcTime(seconds) : ""; }

// A non-string or malformed time gives nothing, which makes FromJson reject the entry.
std::optional<std::int64_t> TimeOrZero(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  const auto& text = value.get_ref<const std::string&>();
  if (text.empty()) return 0;
  return ParseUtcTime(text);
}

// Always writes all ten keys in this order, which ordered_json keeps in the file.
Json ToJson(const TrustedFeed& feed) {
  return {{"address", feed.address},
          {"key", feed.key.Encoded()},
          {"feed", feed.feedId},
          {"version", feed.version},
          {"sha256", feed.sha256},
          {"published", TimeOrEmpty(feed.published)},
          {"expires", TimeOrEmpty(feed.expires)},
          {"lastCheck", TimeOrEmpty(feed.lastCheck)},
          {"lastResult", feed.lastResult},
          {"lastMessage", feed.lastMessage}};
}

// Every key ToJson writes is required: a missing time key also yields nothing through the
// ternaries, and version must be a non-negative integer.
std::optional<TrustedFeed> FromJson(const Json& entry) {
  if (!entry.is_object()) return std::nullopt;
  for (const char* name : {"address", "key", "feed", "sha256", "lastResult", "lastMessage"})
    if (!entry.contains(name) || !entry[name].is_string()) return std::nullopt;
  if (!entry.contains("version") || !entry["version"].is_number_integer() || entry["version"].get<std::int64_t>() < 0) return std::nullopt;
  TrustedFeed feed;
  const auto key = DecodeSignifyPublicKey(entry["key"].get<std::string>());
  const auto published = entry.contains("published") ? TimeOrZero(entry["published"]) : std::nullopt;
  const auto expires = entry.contains("expires") ? TimeOrZero(entry["expires"]) : std::nullopt;
  const auto lastCheck = entry.contains("lastCheck") ? TimeOrZero(entry["lastCheck"]) : std::nullopt;
  if (!key || !published || !expires || !lastCheck) return std::nullopt;
  feed.address = entry["address"].get<std::string>();
  feed.key = *key;
  feed.feedId = entry["feed"].get<std::string>();
  feed.version = entry["version"].get<std::int64_t>();
  feed.sha256 = entry["sha256"].get<std::string>();
  feed.published = *published;
  feed.expires = *expires;
  feed.lastCheck = *lastCheck;
  feed.lastResult = entry["lastResult"].get<std::string>();
  feed.lastMessage = entry["lastMessage"].get<std::string>();
  return feed;
}

// Call with the lock held.
std::optional<std::vector<TrustedFeed>> ReadLocked(const Installation& installation) {
  std::error_code error;
  // symlink_status looks at the link itself, so a dangling symlink is not taken for an absent
  // file.
  if (std::filesystem::symlink_status(installation.FeedsPath(), error).type() == std::filesystem::file_type::not_found)
    return std::vector<TrustedFeed>{};
  const auto bytes = ReadRegularFile(installation.FeedsPath(), kMostOwnFileBytes);
  if (!bytes) return std::nullopt;
  // Parsing without exceptions yields a discarded value on bad JSON, which is no object and so is
  // refused below.
  const Json root = Json::parse(*bytes, nullptr, false);
  if (!root.is_object() || !root.contains("feeds") || !root["feeds"].is_array()) return std::nullopt;
  std::vector<TrustedFeed> feeds;
  for (const Json& entry : root["feeds"]) {
    auto feed = FromJson(entry);
    // One bad entry refuses the whole list, so a partly readable file is never rewritten with
    // entries dropped.
    if (!feed) return std::nullopt;
    feeds.push_back(std::move(*feed));
  }
  return feeds;
}

bool WriteLocked(const Installation& installation, const std::vector<TrustedFeed>& feeds) {
  RemoveStaleTemporaries(installation.FeedsPath());
  Json list = Json::array();
  for (const TrustedFeed& feed : feeds) list.push_back(ToJson(feed));
  // The array is rebuilt from the parsed feeds only, so keys the reader does not know are not
  // kept.
  return ReplaceFileContent(installation.FeedsPath(), Json{{"feeds", list}}.dump(2) + "\n");
}

// An exact string match, so an address matches only in the very spelling it was stored with.
std::vector<TrustedFeed>::iterator Find(std::vector<TrustedFeed>& feeds, const std::string& address) {
  return std::find_if(feeds.begin(), feeds.end(), [&](const TrustedFeed& feed) { return feed.address == address; });
}

}  // namespace

std::optional<std::vector<TrustedFeed>> ReadTrustedFeeds(const Installation& installation) {
  const CatalogLock lock(installation.FeedsPath(), CatalogLock::Mode::Shared);
  return ReadLocked(installation);
}

FeedChange AddTrustedFeed(const Installation& installation, const std::string& address, const SignifyPublicKey& key) {
  const CatalogLock lock(installation.FeedsPath(), CatalogLock::Mode::Exclusive);
  auto feeds = ReadLocked(installation);
  if (!feeds) return FeedChange::Failed;
  // A duplicate address changes nothing and writes nothing.
  if (Find(*feeds, address) != feeds->end()) return FeedChange::AlreadyThere;
  // A new feed starts with no id, version 0 and empty times, so the first feed that verifies pins
  // its id.
  feeds->push_back({.address = address, .key = key});
  return WriteLocked(installation, *feeds) ? FeedChange::Done : FeedChange::Failed;
}

FeedChange RemoveTrustedFeed(const Installation& installation, const std::string& address) {
  const CatalogLock lock(installation.FeedsPath(), CatalogLock::Mode::Exclusive);
  auto feeds = ReadLocked(installation);
  if (!feeds) return FeedChange::Failed;
  const auto it = Find(*feeds, address);
  if (it == feeds->end()) return FeedChange::NotThere;
  feeds->erase(it);
  return WriteLocked(installation, *feeds) ? FeedChange::Done : FeedChange::Failed;
}

FeedVerdict VerifyAndRecordFeed(const Installation& installation, const std::string& address, std::string_view feedBytes,
                                const std::optional<std::string>& signatureFile, std::int64_t now) {
  // The check and the write share one exclusive lock, so two callers checking the same feed cannot
  // both accept against the same old version.
  const CatalogLock lock(installation.FeedsPath(), CatalogLock::Mode::Exclusive);
  auto feeds = ReadLocked(installation);
  if (!feeds) return {FeedOutcome::NotRecorded, installation.FeedsPath().string() + " cannot be read", std::nullopt, ""};
  const auto it = Find(*feeds, address);
  if (it == feeds->end()) return {FeedOutcome::UnknownFeed, address + " is no feed that was added", std::nullopt, ""};
  FeedVerdict verdict = CheckFeed(*it, feedBytes, signatureFile, now);
  *it = AfterCheck(*it, verdict, now);
  // A failed write only overrides verdicts that offer; a refusal is returned as it was, even when
  // it could not be recorded.
  if (!WriteLocked(installation, *feeds) && Offers(verdict.outcome))
    return {FeedOutcome::NotRecorded, installation.FeedsPath().string() + " cannot be written; the feed is not taken", std::nullopt, ""};
  return verdict;
}

bool RecordFetchFailure(const Installation& installation, const std::string& address, const std::string& message, std::int64_t now) {
  const CatalogLock lock(installation.FeedsPath(), CatalogLock::Mode::Exclusive);
  auto feeds = ReadLocked(installation);
  if (!feeds) return false;
  const auto it = Find(*feeds, address);
  if (it == feeds->end()) return false;
  *it = AfterCheck(*it, {FeedOutcome::FetchFailed, message, std::nullopt, ""}, now);
  return WriteLocked(installation, *feeds);
}

}  // namespace wendrake
