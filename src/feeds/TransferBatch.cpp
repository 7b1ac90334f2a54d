/*
 * Runs a list of downloads through StartDownload, keeping at most `concurrency` of them under way.
 * One shared Batch holds the received and total byte counts of each download, indexed like the
 * list. Each download's callbacks update those counts and Report sums them for the overall
 * callback. Each completion starts the next waiting download, and the last completion calls
 * finished once. Both callbacks capture a shared_ptr to the batch, so the batch lives until the
 * callbacks of the last download are destroyed.
 */
#include "feeds/TransferBatch.h"

#include <gio/gio.h>

#include <memory>
#include <numeric>
#include <utility>

namespace wendrake {
namespace {

// shared_from_this needs the batch to be owned by a shared_ptr, which StartDownloads creates with
// make_shared.
struct Batch : std::enable_shared_from_this<Batch> {
  SoupSession* session = nullptr;
  std::vector<BatchDownload> downloads;
  // Both are indexed like downloads. A total of -1 means that download's size is not known yet.
  std::vector<std::int64_t> received, totals;
  GCancellable* cancellable = nullptr;
  TransferProgress overall;
  std::function<void()> finished;
  // next is the index of the next download to start, and ended counts the downloads whose done has
  // run.
  std::size_t next = 0;
  std::size_t ended = 0;
  gint64 lastOverall = 0;

  ~Batch() {
    g_clear_object(&cancellable);
    g_clear_object(&session);
  }

  void Report() {
    const gint64 now = g_get_monotonic_time();
    // The report is throttled to once every 100 ms of monotonic time.
    if (!overall || now - lastOverall < G_USEC_PER_SEC / 10) return;
    lastOverall = now;
    std::int64_t total = 0;
    // Once any total is unknown the sum stays -1. For example, totals {100, -1, 50} give 100, then
    // -1, then -1.
    for (const std::int64_t each : totals) total = each < 0 || total < 0 ? -1 : total + each;
    overall(std::accumulate(received.begin(), received.end(), std::int64_t{0}), total);
  }

  void StartNext() {
    // The vector is never resized after starting, so the index stays valid in both callbacks.
    const std::size_t index = next++;
    BatchDownload& download = downloads[index];
    auto self = shared_from_this();
    StartDownload(
        session, std::move(download.request), cancellable,
        [self, index](std::int64_t got, std::int64_t total) {
          self->received[index] = got;
          self->totals[index] = total;
          if (self->downloads[index].progress) self->downloads[index].progress(got, total);
          self->Report();
        },
        [self, index](DownloadResult result) {
          // On success the final length also becomes the total, so later overall reports count
          // this download exactly.
          self->received[index] = result.length;
          if (result.error == TransferError::None) self->totals[index] = result.length;
          // done is moved out, so it can run only once and its captures are released afterwards.
          DownloadDone done = std::move(self->downloads[index].done);
          done(std::move(result));
          ++self->ended;
          // The next download starts before finished is checked. While any download is still
          // waiting, ended cannot equal the size.
          if (self->next < self->downloads.size()) self->StartNext();
          // exchange empties finished before calling it, so it runs at most once.
          if (self->ended == self->downloads.size() && self->finished) std::exchange(self->finished, nullptr)();
        });
  }
};

}  // namespace

void StartDownloads(SoupSession* session, std::vector<BatchDownload> downloads, int concurrency, GCancellable* cancellable, TransferProgress overall,
                    std::function<void()> finished) {
  auto batch = std::make_shared<Batch>();
  batch->session = SOUP_SESSION(g_object_ref(session));
  batch->cancellable = cancellable ? G_CANCELLABLE(g_object_ref(cancellable)) : nullptr;
  batch->overall = std::move(overall);
  batch->finished = std::move(finished);
  // An exact limit gives a known total of maxBytes. Otherwise the total stays -1 until the
  // download reports one.
  for (const BatchDownload& download : downloads) batch->totals.push_back(download.request.limits.exact ? download.request.limits.maxBytes : -1);
  batch->received.assign(downloads.size(), 0);
  batch->downloads = std::move(downloads);
  // With nothing to start, finished is still posted to the thread-default context, so it runs from
  // the main loop and not inside this call. The heap copy is deleted by the source's destroy
  // notify.
  if (batch->downloads.empty()) {
    g_autoptr(GSource) idle = g_idle_source_new();
    g_source_set_callback(
        idle,
        [](gpointer data) -> gboolean {
          if (auto& finished = *static_cast<std::function<void()>*>(data)) finished();
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(batch->finished)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(idle, g_main_context_get_thread_default());
    return;
  }
  // StartDownload begins on an idle source, so no callback runs inside this loop. For example,
  // with 5 downloads and concurrency 2, downloads 0 and 1 start here, and 2, 3 and 4 start as
  // earlier ones end.
  for (int i = 0; i < concurrency && batch->next < batch->downloads.size(); ++i) batch->StartNext();
}

}  // namespace wendrake
