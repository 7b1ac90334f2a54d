/*
 * Runs the `feed` and `feeds` verbs. RunFeedBuild builds a publisher's feed from a folder, with an
 * expiry given in days. RunFeeds adds, lists, removes and refreshes the feeds trusted by an
 * installation, and add and remove normalise the address first. Change turns the feed store's
 * outcome into a message and an exit code. Refresh blocks on a GLib main loop until
 * StartFeedRefresh's callback quits it.
 */
#include "ctl/FeedCommands.h"

#include <charconv>

#include "feeds/FeedAddress.h"
#include "feeds/FeedBuild.h"
#include "feeds/FeedRefresh.h"
#include "feeds/FeedStore.h"
#include "feeds/FeedTime.h"
#include "feeds/TransferSession.h"
#include "platform/RegularFile.h"

namespace wendrake {
namespace {

// Used when `feed build` gets no --expires.
constexpr std::int64_t kDefaultExpiryDays = 30;
// Ten years: a feed must expire for a replayed one ever to go stale.
constexpr std::int64_t kMostExpiryDays = 3650;

int Usage(std::ostream& err, std::string_view problem) {
  // The usage lines are indented to follow "usage: ".
  err << "wendrakectl: " << problem << "\nusage: " << std::string_view(kFeedUsage).substr(std::string_view("usage: ").size());
  return 2;
}

std::optional<std::int64_t> Days(const std::string& text) {
  std::int64_t days = 0;
  // The whole text must be digits: "30d" stops early and fails, and "+5" is not read by
  // from_chars. "-5" parses, but is then below 1 and refused.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), days);
  if (error != std::errc() || end != text.data() + text.size() || days < 1 || days > kMostExpiryDays) return std::nullopt;
  return days;
}

// Zero means no time is known and prints an empty field.
std::string TimeOrEmpty(std::int64_t seconds) { return seconds ? FormatUtcTime(seconds) : ""; }

int List(const Installation& installation, std::ostream& out, std::ostream& err) {
  const auto feeds = ReadTrustedFeeds(installation);
  if (!feeds) {
    err << "wendrakectl: " << installation.FeedsPath().string() << " cannot be read; move it away to start again without feeds\n";
    return 1;
  }
  // One tab-separated line per feed; a version of 0 prints as an empty field, like an unknown
  // time.
  for (const TrustedFeed& feed : *feeds)
    out << feed.address << "\t" << feed.feedId << "\t" << (feed.version ? std::to_string(feed.version) : "") << "\t" << TimeOrEmpty(feed.published)
        << "\t" << TimeOrEmpty(feed.expires) << "\t" << TimeOrEmpty(feed.lastCheck) << "\t" << feed.lastResult << "\t" << feed.lastMessage << "\n";
  return 0;
}

// One line per feed: address, outcome, words.
int Refresh(const Installation& installation, std::ostream& out, std::ostream& err) {
  g_autoptr(GMainLoop) loop = g_main_loop_new(nullptr, FALSE);
  g_autoptr(SoupSession) session = NewTransferSession();
  FeedRefreshReport report;
  // The callback keeps the report before quitting the loop, so the report is complete once
  // g_main_loop_run returns.
  StartFeedRefresh(session, installation, nullptr, [&](FeedRefreshReport done) {
    report = std::move(done);
    g_main_loop_quit(loop);
  });
  g_main_loop_run(loop);
  for (const FeedRefreshResult& feed : report.feeds) out << feed.address << "\t" << FeedOutcomeCode(feed.outcome) << "\t" << feed.message << "\n";
  if (!report.problem.empty()) err << "wendrakectl: " << report.problem << "\n";
  // The feed lines are written in every case; the exit code is 1 unless AllRefreshed accepts the
  // report.
  return AllRefreshed(report) ? 0 : 1;
}

int Change(FeedChange change, const Installation& installation, const std::string& address, std::ostream& err) {
  switch (change) {
    case FeedChange::Done: return 0;
    case FeedChange::AlreadyThere: err << "wendrakectl: " << address << " is already a feed; remove it first to pin another key\n"; return 1;
    case FeedChange::NotThere: err << "wendrakectl: " << address << " is no feed that was added\n"; return 1;
    case FeedChange::Failed: break;
  }
  err << "wendrakectl: " << installation.FeedsPath().string() << " cannot be read or written; nothing was changed\n";
  return 1;
}

}  // namespace

int RunFeedBuild(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
  // Four words are needed, with --expires third: "build DIR --expires 7".
  const bool withDays = words.size() == 4 && words[2] == "--expires";
  if (words.empty() || words[0] != "build" || (words.size() != 2 && !withDays)) return Usage(err, "feed takes build DIR [--expires DAYS]");
  // The default and the parsed value both become an optional, and only a failed parse leaves it
  // empty.
  const auto days = withDays ? Days(words[3]) : kDefaultExpiryDays;
  if (!days) return Usage(err, "--expires takes a whole number of days from 1 to 3650");
  const FeedBuildResult result = BuildFeed(words[1], *days, SecondsNow());
  if (!result.built) {
    err << "wendrakectl: " << result.problem << "; feed.json was not changed\n";
    return 1;
  }
  out << "feed " << result.document.feed << " version " << result.document.version << ", " << result.document.addons.size() << " add-ons, expires "
      << FormatUtcTime(result.document.expires) << "\n";
  return 0;
}

int RunFeeds(const std::vector<std::string>& words, const Installation& installation, std::ostream& out, std::ostream& err) {
  // With no words, the action is empty, matches no case and ends in the usage message.
  const std::string action = words.empty() ? "" : words[0];
  if (action == "list" && words.size() == 1) return List(installation, out, err);
  if (action == "refresh" && words.size() == 1) return Refresh(installation, out, err);
  if (!((action == "add" && words.size() == 3) || (action == "remove" && words.size() == 2)))
    return Usage(err, "feeds takes add URL PUBKEY-FILE, list, remove URL or refresh");
  // Both add and remove work with the normalised address, and their messages name it.
  const auto address = NormaliseFeedAddress(words[1]);
  if (!address) {
    err << "wendrakectl: " << words[1] << " is no http://, https:// or file:// address of a feed's folder\n";
    return 1;
  }
  if (action == "remove") return Change(RemoveTrustedFeed(installation, *address), installation, *address, err);
  // The key file is read only up to kMostSignatureBytes. A file that cannot be read gets the same
  // message as one that does not hold a key.
  const auto text = ReadRegularFile(words[2], kMostSignatureBytes);
  const auto key = text ? ParseSignifyPublicKey(*text) : std::nullopt;
  if (!key) {
    err << "wendrakectl: " << words[2] << " is no signify public key\n";
    return 1;
  }
  return Change(AddTrustedFeed(installation, *address, *key), installation, *address, err);
}

}  // namespace wendrake
