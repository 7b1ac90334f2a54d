/*
 * Downloads feed.json and feed.json.sig at the same time. Both callbacks share one Fetch through a
 * shared_ptr, which keeps it alive until the last callback has run. pending counts down from 2,
 * and done is called when it reaches zero. Only the first problem is kept. A signature that is
 * missing (404, 410, or an absent local file) leaves `signature` empty instead of failing the
 * fetch.
 */
#include "feeds/FeedFetch.h"

#include <gio/gio.h>

#include <memory>

#include "feeds/FeedDocument.h"
#include "feeds/Signify.h"
#include "feeds/TransferDownload.h"
#include "platform/RegularFile.h"

namespace wendrake {
namespace {

struct Fetch {
  std::function<void(FeedFetchResult)> done;
  FeedFetchResult result;
  // One count for each of the two downloads.
  int pending = 2;
  std::string problem;

  void Failed(const char* file, const DownloadResult& download) {
    // A later failure does not overwrite the first one.
    if (!problem.empty()) return;
    problem = std::string(file) + ": " + TransferErrorWords(download.error);
    if (download.error == TransferError::ServerError) problem += " (HTTP " + std::to_string(download.httpStatus) + ")";
  }

  void OneDone() {
    if (--pending > 0) return;
    result.fetched = problem.empty();
    result.problem = problem;
    done(std::move(result));
  }
};

// The bytes as they reached the disk, or the reason they cannot be read.
std::optional<std::string> ReadBack(Fetch& fetch, const char* file, const DownloadResult& download, std::size_t cap) {
  if (download.error != TransferError::None) {
    fetch.Failed(file, download);
    return std::nullopt;
  }
  auto bytes = ReadRegularFile(download.file.Path(), cap);
  // If an earlier problem is already recorded, it is kept, as in Failed.
  if (!bytes && fetch.problem.empty()) fetch.problem = std::string(file) + ": the downloaded file could not be read back";
  return bytes;
}

bool IsMissing(const DownloadResult& download) {
  return download.error == TransferError::ServerError && (download.httpStatus == 404 || download.httpStatus == 410);
}

// A feed in a folder has no server to answer 404, and a missing file would be
// retried as unreachable.
bool IsMissingLocalFile(const std::string& address) {
  g_autoptr(GFile) file = g_file_new_for_uri(address.c_str());
  // The address must start with "file:", and the query must report G_FILE_TYPE_UNKNOWN, which is
  // what it gives when nothing can be found at that path.
  return g_str_has_prefix(address.c_str(), "file:") && g_file_query_file_type(file, G_FILE_QUERY_INFO_NONE, nullptr) == G_FILE_TYPE_UNKNOWN;
}

}  // namespace

void StartFeedFetch(SoupSession* session, const std::string& address, const std::filesystem::path& folder, GCancellable* cancellable,
                    std::function<void(FeedFetchResult)> done) {
  auto fetch = std::make_shared<Fetch>();
  fetch->done = std::move(done);
  StartDownload(session, {address + "feed.json", folder, TransferLimits::AtMost(kMostFeedBytes)}, cancellable, nullptr,
                [fetch](DownloadResult download) {
                  if (auto bytes = ReadBack(*fetch, "feed.json", download, kMostFeedBytes)) fetch->result.feed = std::move(*bytes);
                  fetch->OneDone();
                });
  const std::string signature = address + "feed.json.sig";
  // The signature download is skipped, so result.signature stays empty.
  if (IsMissingLocalFile(signature)) {
    // Counted from the main loop all the same, as the download's done is.
    g_idle_add_once(
        [](gpointer data) {
          // The unique_ptr deletes the heap copy of the shared_ptr after OneDone, which releases
          // this reference.
          const std::unique_ptr<std::shared_ptr<Fetch>> held(static_cast<std::shared_ptr<Fetch>*>(data));
          (*held)->OneDone();
        },
        new std::shared_ptr<Fetch>(fetch));
    return;
  }
  StartDownload(session, {signature, folder, TransferLimits::AtMost(kMostSignatureBytes)}, cancellable, nullptr, [fetch](DownloadResult download) {
    // A 404 or 410 leaves the signature empty without recording a problem, while any other error
    // is recorded through ReadBack.
    if (!IsMissing(download)) fetch->result.signature = ReadBack(*fetch, "feed.json.sig", download, kMostSignatureBytes);
    fetch->OneDone();
  });
}

}  // namespace wendrake
