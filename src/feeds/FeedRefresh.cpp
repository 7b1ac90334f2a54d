/*
 * Runs one refresh of every trusted feed. StartFeedRefresh reads the trusted list, seeds one
 * result and one offer slot per feed, and starts a fetch for each; every fetch callback holds the
 * same shared Refresh. Each callback lands in Checked, which verifies and records that feed and
 * counts pending down. The last one calls Finish, which merges the collected offers into the
 * reference catalog and hands the report to done. The early exits for an unreadable list or no
 * feeds go through Later, so done still runs from an idle callback.
 */
#include "feeds/FeedRefresh.h"

#include <memory>
#include <system_error>

#include "addons/CatalogDocument.h"
#include "addons/CatalogLock.h"
#include "feeds/FeedCatalogMerge.h"
#include "feeds/FeedFetch.h"
#include "feeds/FeedStore.h"
#include "feeds/FeedTime.h"
#include "platform/AtomicFile.h"

namespace wendrake {
namespace {

// What a fresh installation ships, for a data folder that has none yet.
constexpr std::string_view kEmptyReferenceCatalog = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<Wendrake>\r\n    <plugin />\r\n</Wendrake>\r\n";

// State of one refresh: report.feeds and offers are parallel, slot i belonging to the i-th trusted
// feed, and pending counts the fetches not yet checked.
struct Refresh {
  Installation installation;
  std::function<void(FeedRefreshReport)> done;
  FeedRefreshReport report;
  std::vector<FeedOffers> offers;
  std::size_t pending = 0;
};

// Written only when the merge changed it, so an unchanged refresh leaves the
// file alone.
std::string WriteReferenceCatalog(const Installation& installation, std::vector<FeedOffers> offers) {
  const std::filesystem::path file = installation.ReferenceCatalogPath();
  const CatalogLock lock(file, CatalogLock::Mode::Exclusive);
  std::error_code error;
  const bool there = std::filesystem::exists(file, error);
  const auto bytes = there ? ReadWholeFile(file) : std::optional<std::string>(kEmptyReferenceCatalog);
  auto catalog = bytes ? CatalogDocument::Parse(*bytes) : std::nullopt;
  if (!catalog) return file.string() + " cannot be read or is malformed; it was not changed";
  if (!MergeFeedOffers(*catalog, std::move(offers))) return file.string() + " has no <plugin> list; it was not changed";
  const std::string merged = catalog->Serialize();
  if (there && merged == *bytes) return "";
  if (!ReplaceFileContent(file, merged)) return file.string() + " cannot be written; it was not changed";
  return "";
}

// Moves the report out, so this must be the last use of refresh.report.
void Report(Refresh& refresh) { refresh.done(std::move(refresh.report)); }

// done is called from the main loop, never inside StartFeedRefresh.
void Later(std::shared_ptr<Refresh> refresh, void (*step)(Refresh&)) {
  // The Call owns a shared_ptr, which keeps the Refresh alive until the idle callback has run the
  // step; the unique_ptr frees the Call afterwards.
  struct Call {
    std::shared_ptr<Refresh> refresh;
    void (*step)(Refresh&);
  };
  g_idle_add_once(
      [](gpointer data) {
        const std::unique_ptr<Call> call(static_cast<Call*>(data));
        call->step(*call->refresh);
      },
      new Call{std::move(refresh), step});
}

void Finish(Refresh& refresh) {
  const std::string problem = WriteReferenceCatalog(refresh.installation, std::move(refresh.offers));
  if (!problem.empty()) refresh.report.problem = problem;
  Report(refresh);
}

// Index i names both report.feeds[i] and offers[i]. With three feeds, pending starts at 3, and
// whichever callback arrives third calls Finish.
void Checked(Refresh& refresh, std::size_t index, const FeedFetchResult& fetched) {
  FeedRefreshResult& result = refresh.report.feeds[index];
  const std::int64_t now = SecondsNow();
  if (!fetched.fetched) {
    result.outcome = FeedOutcome::FetchFailed;
    result.message = fetched.problem;
    if (!RecordFetchFailure(refresh.installation, result.address, fetched.problem, now)) result.message += " (and the failure could not be recorded)";
  } else {
    FeedVerdict verdict = VerifyAndRecordFeed(refresh.installation, result.address, fetched.feed, fetched.signature, now);
    result.outcome = verdict.outcome;
    result.message = verdict.message;
    // Only verdicts that offer fill the slot; the others keep their empty document for the merge.
    if (Offers(verdict.outcome)) refresh.offers[index].document = std::move(verdict.document);
  }
  if (--refresh.pending == 0) Finish(refresh);
}

}  // namespace

void StartFeedRefresh(SoupSession* session, const Installation& installation, GCancellable* cancellable,
                      std::function<void(FeedRefreshReport)> done) {
  auto refresh = std::make_shared<Refresh>(Refresh{installation, std::move(done), {}, {}, 0});
  const auto feeds = ReadTrustedFeeds(installation);
  if (!feeds) {
    refresh->report.problem = installation.FeedsPath().string() + " cannot be read; nothing was refreshed";
    Later(refresh, Report);
    return;
  }
  for (const TrustedFeed& feed : *feeds) {
    refresh->report.feeds.push_back({feed.address, FeedOutcome::FetchFailed, ""});
    refresh->offers.push_back({feed.address, std::nullopt});
  }
  refresh->pending = feeds->size();
  if (feeds->empty()) {
    // Items of feeds since removed go all the same.
    Later(refresh, Finish);
    return;
  }
  std::error_code error;
  // The error_code overload does not throw, so a folder that cannot be made does not stop the
  // refresh here.
  std::filesystem::create_directories(installation.TempFolder(), error);
  for (std::size_t i = 0; i < feeds->size(); ++i)
    StartFeedFetch(session, (*feeds)[i].address, installation.TempFolder(), cancellable,
                   [refresh, i](FeedFetchResult fetched) { Checked(*refresh, i, fetched); });
}

// An empty feed list with no problem counts as all refreshed.
bool AllRefreshed(const FeedRefreshReport& report) {
  if (!report.problem.empty()) return false;
  for (const FeedRefreshResult& feed : report.feeds)
    if (!Offers(feed.outcome)) return false;
  return true;
}

}  // namespace wendrake
