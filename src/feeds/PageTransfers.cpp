/*
 * Runs feed refreshes and add-on downloads for pages and tells them the outcome through
 * NotifyPage. All state lives in one State owned by PageTransfers and held only weakly by the
 * transfer callbacks, so callbacks arriving after destruction do nothing. Pages enter alive when
 * they ask and leave through ForgetPage. At most one refresh runs at a time, and requests for a
 * pid already downloading join that download, whose pages are all told.
 */
#include "feeds/PageTransfers.h"

#include <glib.h>

#include <algorithm>
#include <map>
#include <set>
#include <variant>
#include <vector>

#include "core/Text.h"
#include "feeds/AddOnDownload.h"
#include "feeds/FeedRefresh.h"
#include "feeds/FeedTime.h"
#include "feeds/TransferSession.h"

namespace wendrake {
namespace {

// Each progress call is a round trip to the page: at most ten a second per add-on.
constexpr gint64 kProgressInterval = G_USEC_PER_SEC / 10;

using Cancellable = std::unique_ptr<GCancellable, void (*)(gpointer)>;
// The unique_ptr unrefs the GCancellable when its owner goes.
Cancellable NewCancellable() { return {g_cancellable_new(), g_object_unref}; }

// Keeps a page from being told twice when it asks again for a transfer it already waits for.
void AddOnce(std::vector<IPageScript*>& pages, IPageScript* page) {
  if (std::find(pages.begin(), pages.end(), page) == pages.end()) pages.push_back(page);
}

}  // namespace

struct PageTransfers::State {
  struct Download {
    Cancellable cancellable = NewCancellable();
    std::vector<IPageScript*> pages;
    gint64 lastProgress = 0;
  };

  // Drops the session only if one was made.
  ~State() { g_clear_object(&session); }

  SoupSession* Session() {
    if (!session) session = NewTransferSession();
    return session;
  }

  // A page call spins the main loop, where pages may go and further results come:
  // each page is looked up again before it is called.
  void Tell(const std::vector<IPageScript*>& pages, std::u16string_view function, const std::vector<std::u16string>& arguments) {
    for (IPageScript* page : pages)
      if (alive.contains(page)) page->NotifyPage(function, arguments);
  }

  // Logs the result, then tells the waiting pages the pid and the outcome code.
  void Finished(const std::string& pid, const AddOnDownloadResult& result, std::vector<IPageScript*> pages) {
    const std::string_view code = AddOnDownloadCode(result.outcome);
    if (result.outcome == AddOnDownloadOutcome::Downloaded)
      g_message("add-on %s: %s", pid.c_str(), result.message.c_str());
    else
      g_warning("add-on %s not downloaded (%.*s): %s", pid.c_str(), static_cast<int>(code.size()), code.data(), result.message.c_str());
    Tell(pages, u"DownloadFinished", {ToUtf16(pid), ToUtf16(code)});
  }

  SoupSession* session = nullptr;  // made at the first transfer
  std::set<IPageScript*> alive;  // the pages that asked and have not gone
  Cancellable refreshCancellable = NewCancellable();
  bool refreshing = false;
  std::vector<IPageScript*> refreshPages;
  std::map<std::string, Download> downloads;  // by pid
};

PageTransfers::PageTransfers() : state_(std::make_shared<State>()) {}

PageTransfers::~PageTransfers() {
  // Emptying alive first means a cancelled transfer's callback, if it still finds the state, tells
  // no page.
  state_->alive.clear();
  g_cancellable_cancel(state_->refreshCancellable.get());
  for (auto& [pid, download] : state_->downloads) g_cancellable_cancel(download.cancellable.get());
}

void PageTransfers::RefreshFeeds(const Installation& installation, IPageScript& page) {
  State& state = *state_;
  state.alive.insert(&page);
  AddOnce(state.refreshPages, &page);
  // A page asking during a refresh just joins refreshPages and is told when that refresh ends.
  if (state.refreshing) return;
  state.refreshing = true;
  StartFeedRefresh(state.Session(), installation, state.refreshCancellable.get(), [weak = std::weak_ptr(state_)](FeedRefreshReport report) {
    const std::shared_ptr<State> state = weak.lock();
    if (!state) return;
    // refreshing is cleared and refreshPages emptied before any page is told, so a page that asks
    // again from inside its notification starts a fresh refresh with its own list.
    state->refreshing = false;
    for (const FeedRefreshResult& feed : report.feeds)
      if (!Offers(feed.outcome)) g_warning("feed %s: %s", feed.address.c_str(), feed.message.c_str());
    if (!report.problem.empty()) g_warning("feeds: %s", report.problem.c_str());
    // "ok" only when there is no problem and every feed is Accepted or Unchanged.
    state->Tell(std::exchange(state->refreshPages, {}), u"FeedsRefreshed", {AllRefreshed(report) ? u"ok" : u"failed"});
  });
}

void PageTransfers::DownloadAddOn(const Installation& installation, IPageScript& page, const std::string& pid) {
  State& state = *state_;
  state.alive.insert(&page);
  // A second request for the same pid joins the running download instead of starting another.
  if (const auto running = state.downloads.find(pid); running != state.downloads.end()) {
    AddOnce(running->second.pages, &page);
    return;
  }
  std::variant<AddOnOffer, AddOnDownloadResult> offer = DownloadableOffer(installation, pid, SecondsNow());
  if (auto* refusal = std::get_if<AddOnDownloadResult>(&offer)) {
    // Told from the main loop as every other result is, never inside the page's own call.
    struct Told {
      std::weak_ptr<State> state;
      std::string pid;
      AddOnDownloadResult result;
      IPageScript* page;
    };
    g_idle_add_once(
        [](gpointer data) {
          const std::unique_ptr<Told> told(static_cast<Told*>(data));
          if (const std::shared_ptr<State> state = told->state.lock()) state->Finished(told->pid, told->result, {told->page});
        },
        new Told{state_, pid, std::move(*refusal), &page});
    return;
  }
  // Indexing creates the Download with a fresh cancellable; its page list starts with this page
  // only.
  State::Download& download = state.downloads[pid];
  download.pages = {&page};
  const std::weak_ptr<State> weak = state_;
  StartAddOnDownload(
      state.Session(), installation, std::get<AddOnOffer>(std::move(offer)), download.cancellable.get(),
      [weak, pid](std::int64_t received, std::int64_t total) {
        const std::shared_ptr<State> state = weak.lock();
        if (!state) return;
        const auto running = state->downloads.find(pid);
        const gint64 now = g_get_monotonic_time();
        // At most one progress call per kProgressInterval for each pid; reports in between are
        // dropped, not queued.
        if (running == state->downloads.end() || now - running->second.lastProgress < kProgressInterval) return;
        running->second.lastProgress = now;
        state->Tell(running->second.pages, u"DownloadProgress", {ToUtf16(pid), ToUtf16(std::to_string(received)), ToUtf16(std::to_string(total))});
      },
      [weak, pid](AddOnDownloadResult result) {
        const std::shared_ptr<State> state = weak.lock();
        if (!state) return;
        // Extracting before telling frees the pid, so a page that asks for it again while being
        // told starts a new download.
        auto ended = state->downloads.extract(pid);
        if (ended) state->Finished(pid, result, std::move(ended.mapped().pages));
      });
}

void PageTransfers::ForgetPage(IPageScript& page) {
  State& state = *state_;
  state.alive.erase(&page);
  std::erase(state.refreshPages, &page);
  for (auto& [pid, download] : state.downloads) {
    std::erase(download.pages, &page);
    // Only a download that no page waits for any more is cancelled; the refresh is never cancelled
    // here.
    if (download.pages.empty()) g_cancellable_cancel(download.cancellable.get());
  }
}

}  // namespace wendrake
