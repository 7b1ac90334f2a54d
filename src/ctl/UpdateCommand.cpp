/*
 * Runs the `update` verb. RunUpdate parses the options, refreshes the feeds on a GLib main loop,
 * and asks PlanUpdates what to install. It then downloads the planned add-ons through StartNext,
 * no more than kConnectionsPerHost at once, and installs each one as its download ends. UpdateRun
 * carries the state the download callbacks share: the queue, the count of downloads under way and
 * the failed flag. The same loop runs twice, once for the refresh and once for the downloads, and
 * SIGINT or SIGTERM cancel the GCancellable that both use.
 */
#include "ctl/UpdateCommand.h"

#include <glib-unix.h>

#include <csignal>
#include <deque>
#include <numeric>

#include "addons/PackageInstallation.h"
#include "addons/PluginCatalog.h"
#include "core/Text.h"
#include "ctl/UpdateProgress.h"
#include "feeds/FeedRefresh.h"
#include "feeds/FeedTime.h"
#include "feeds/TransferSession.h"
#include "feeds/UpdatePlan.h"
#include "pagehost/HeadlessHost.h"

namespace wendrake {
namespace {

// An offer without a folder is named by its pid, as in "add-on PID".
std::string Label(const AddOnOffer& offer) { return offer.folder.empty() ? "add-on " + offer.pid : offer.folder; }

// Gives "1.2 -> 1.3" for an installed add-on, or "1.3 (new)" when there is none yet.
std::string Change(const PlannedUpdate& planned) {
  if (!planned.installed) return planned.offer.version + " (new)";
  return planned.installed->version + " -> " + planned.offer.version;
}

// As a page installs: the package from Temp, then the catalogue item.
std::string Install(const Installation& installation, const PlannedUpdate& planned, bool& failed) {
  const AddOnOffer& offer = planned.offer;
  // noExec keeps the install from running any programs through the host.
  HeadlessHost host({.noExec = true});
  const PageHost view(installation, host, host, host.Services());
  const std::u16string pid = ToUtf16(offer.pid), version = ToUtf16(offer.version), folder = ToUtf16(offer.folder);
  const std::int32_t unzipped = UnzipPlugin(view, u"update", folder);
  // Only the results 1 and -4 go on to the catalogue; any other result marks the run failed.
  if (unzipped != 1 && unzipped != -4) {
    failed = true;
    // The download was ours: a package that cannot be installed does not stay for a page to try.
    std::error_code error;
    std::filesystem::remove(installation.TempFolder() / (offer.folder + ".zip"), error);
    return Label(offer) + " " + Change(planned) + ": not installed: the package cannot be installed whole, or the game's add-on folder is not known (the log says which); nothing was changed";
  }
  const PluginCatalog catalog(installation);
  // An installed add-on gets its version changed, and a new one is added with its folder; each
  // counts as recorded only when the call returns 1.
  const bool recorded = planned.installed ? catalog.SetLocalPluginVer(pid, version) == 1 : catalog.AddPlugin(pid, version, folder) == 1;
  if (!recorded) {
    failed = true;
    return Label(offer) + " " + Change(planned) + ": installed, but " + installation.CatalogPath().string() + " could not be written";
  }
  return Label(offer) + " " + Change(planned) + ": installed";
}

// The download callbacks keep a reference to this. It lives in RunUpdate until g_main_loop_run
// returns, which happens only after the last callback.
struct UpdateRun {
  const Installation& installation;
  SoupSession* session;
  GCancellable* cancellable;
  GMainLoop* loop;
  UpdateProgress& progress;
  std::deque<PlannedUpdate> waiting;
  // Downloads started whose completion callback has not run yet.
  int running = 0;
  bool failed = false;
};

void StartNext(UpdateRun& run) {
  // Fills the free slots from the queue. With five waiting and a limit of 2, two start now, and
  // each completion starts one more.
  while (run.running < kConnectionsPerHost && !run.waiting.empty()) {
    PlannedUpdate planned = std::move(run.waiting.front());
    run.waiting.pop_front();
    ++run.running;
    const std::string pid = planned.offer.pid;
    run.progress.Started(pid, Label(planned.offer), static_cast<std::int64_t>(planned.offer.length));
    StartAddOnDownload(
        run.session, run.installation, planned.offer, run.cancellable, [&run, pid](std::int64_t received, std::int64_t) { run.progress.Received(pid, received); },
        [&run, planned](AddOnDownloadResult result) {
          // The slot is freed before StartNext, so the next queued add-on can use it.
          --run.running;
          if (result.outcome == AddOnDownloadOutcome::Downloaded) {
            run.progress.Ended(planned.offer.pid, Install(run.installation, planned, run.failed));
          } else {
            run.failed = true;
            run.progress.Ended(planned.offer.pid, Label(planned.offer) + " " + Change(planned) + ": not installed: " + result.message);
          }
          StartNext(run);
          // The loop ends only when nothing is left running or waiting.
          if (run.running == 0 && run.waiting.empty()) g_main_loop_quit(run.loop);
        });
  }
}

bool RefreshFeeds(const Installation& installation, SoupSession* session, GMainLoop* loop, GCancellable* cancellable, UpdateProgress& progress) {
  FeedRefreshReport report;
  StartFeedRefresh(session, installation, cancellable, [&](FeedRefreshReport done) {
    report = std::move(done);
    g_main_loop_quit(loop);
  });
  g_main_loop_run(loop);
  // Only the feeds whose outcome offers nothing are reported, and the feeds that offer add-ons
  // pass silently.
  for (const FeedRefreshResult& feed : report.feeds)
    if (!Offers(feed.outcome)) progress.Say("feed " + feed.address + ": " + feed.message);
  if (!report.problem.empty()) progress.Say(report.problem);
  return AllRefreshed(report);
}

}  // namespace

int RunUpdate(const std::vector<std::string>& words, const Installation& installation, std::ostream& out, std::ostream& err, bool terminal) {
  bool dryRun = false, all = false;
  std::vector<std::string> pids;
  for (const std::string& word : words) {
    if (word == "--dry-run") {
      dryRun = true;
    } else if (word == "--all") {
      all = true;
    } else if (word.starts_with("-")) {
      err << "wendrakectl: update takes no option " << word << "\nusage: " << std::string_view(kUpdateUsage).substr(7);
      return 2;
    } else {
      pids.push_back(word);
    }
  }
  // Exactly one of --all and a list of pids is needed, so giving both or neither is a usage error.
  if (all == !pids.empty()) {
    err << "wendrakectl: update takes --all or the pids of the add-ons to update\nusage: " << std::string_view(kUpdateUsage).substr(7);
    return 2;
  }

  g_autoptr(GMainLoop) loop = g_main_loop_new(nullptr, FALSE);
  g_autoptr(SoupSession) session = NewTransferSession();
  g_autoptr(GCancellable) cancellable = g_cancellable_new();
  // Ctrl+C ends the downloads under way, leaving no package half written.
  const auto cancel = +[](gpointer cancellable) -> gboolean {
    g_cancellable_cancel(G_CANCELLABLE(cancellable));
    return G_SOURCE_CONTINUE;
  };
  const guint interrupt = g_unix_signal_add(SIGINT, cancel, cancellable);
  const guint terminate = g_unix_signal_add(SIGTERM, cancel, cancellable);

  // Until the sizes are known, progress is made with a total of 0.
  auto progress = UpdateProgress::For(out, terminal, 0);
  bool failed = !RefreshFeeds(installation, session, loop, cancellable, *progress);
  // --all is passed on as an empty list of pids.
  UpdatePlan plan = PlanUpdates(installation, all ? std::vector<std::string>{} : pids, SecondsNow());
  if (!plan.problem.empty()) {
    // Resetting progress first lets terminal bars erase themselves before the message goes to err.
    progress.reset();
    err << "wendrakectl: " << plan.problem << "\n";
    // The signal sources are removed on both ways out of this function.
    g_source_remove(interrupt);
    g_source_remove(terminate);
    return 1;
  }
  failed = failed || !plan.refused.empty();
  for (const AddOnDownloadResult& refused : plan.refused) progress->Say(Label(refused.offer) + ": not updated: " + refused.message);
  for (const PlannedUpdate& same : plan.upToDate) progress->Say(Label(same.offer) + " " + same.offer.version + ": up to date");
  if (dryRun) {
    for (const PlannedUpdate& planned : plan.updates) progress->Say(Label(planned.offer) + " " + Change(planned) + ": would be installed");
  } else if (!plan.updates.empty()) {
    // The total of every planned offer's length feeds the overall bar.
    const std::int64_t total = std::accumulate(plan.updates.begin(), plan.updates.end(), std::int64_t{0},
                                               [](std::int64_t sum, const PlannedUpdate& p) { return sum + static_cast<std::int64_t>(p.offer.length); });
    // The replaced progress object is destroyed here, which erases any bars it drew.
    progress = UpdateProgress::For(out, terminal, total);
    UpdateRun run{installation, session, cancellable, loop, *progress, {plan.updates.begin(), plan.updates.end()}};
    StartNext(run);
    g_main_loop_run(loop);
    failed = failed || run.failed;
  }
  progress.reset();
  g_source_remove(interrupt);
  g_source_remove(terminate);
  return failed ? 1 : 0;
}

}  // namespace wendrake
