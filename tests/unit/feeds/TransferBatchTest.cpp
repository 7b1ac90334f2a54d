// Several downloads at once: never more under way than the limit, each with its
// own progress and result, and the progress of them all.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "support/TransferTestServer.h"
#include "feeds/TransferBatch.h"
#include "feeds/TransferSession.h"
#include "support/RunUntil.h"

namespace wendrake {
namespace {

namespace fs = std::filesystem;
using testing::Reply;

// Starts batches of downloads with StartDownloads against a TransferTestServer and checks the
// concurrency limit, per-download progress and results, the batch total and cancellation. Each
// download has its own progress and done callbacks, which store results by index. The batch adds
// an overall progress callback and a finished callback, and RunUntil spins the GLib loop until
// finished is set. Sha256 gives the expected hex digest of a body through GLib's checksum routine,
// for comparison with each result.
std::string Sha256(const std::string& bytes) {
  g_autofree char* hex = g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  return hex;
}

TEST(TransferBatch, DownloadsRunAsManyAtOnceAsAllowedEachWithItsOwnResult) {
  struct Case {
    int concurrency;
    int downloads;
  };
  // The session's connections per host must allow the most the batch asks for.
  for (const Case c : {Case{3, 9}, Case{kConnectionsPerHost, 2 * kConnectionsPerHost}}) {
    testing::TransferTestServer server;
    // The server holds replies, so MostHeld can measure how many requests were waiting at once.
    server.HoldInGroupsOf(c.concurrency);
    g_autoptr(SoupSession) session = NewTransferSession();
    g_autofree char* folderName = g_dir_make_tmp("batch-XXXXXX", nullptr);
    const fs::path folder = folderName;

    std::vector<std::string> bodies;
    std::vector<BatchDownload> downloads;
    std::vector<std::optional<DownloadResult>> results(c.downloads);
    std::vector<std::int64_t> reported(c.downloads, 0);
    std::int64_t sum = 0;
    for (int i = 0; i < c.downloads; ++i) {
      // Each body has a distinct size and letter; for example, i = 2 gives 1200 bytes of c, so a
      // mixed-up result shows in its hash. For nine downloads the sizes sum to 12600.
      bodies.push_back(std::string(1000 + 100 * i, static_cast<char>('a' + i)));
      sum += static_cast<std::int64_t>(bodies.back().size());
      const std::string path = "/p" + std::to_string(i);
      server.Serve(path, {{Reply::Kind::Held, 200, bodies.back()}});
      // The limit expects exactly the body's size.
      TransferLimits limits = TransferLimits::Exactly(static_cast<std::int64_t>(bodies.back().size()));
      // The callbacks capture the vectors by reference and write only their own index. The vectors
      // outlive the batch because the test waits for finished below.
      downloads.push_back({{server.Address(path), folder, limits},
                           [&reported, i](std::int64_t received, std::int64_t) { reported[i] = received; },
                           [&results, i](DownloadResult result) { results[i] = std::move(result); }});
    }
    std::int64_t overallTotal = 0;
    bool finished = false;
    StartDownloads(
        session, std::move(downloads), c.concurrency, nullptr, [&](std::int64_t, std::int64_t total) { overallTotal = total; },
        [&] { finished = true; });
    ASSERT_TRUE(::wendrake::testing::RunUntil([&] { return finished; })) << c.concurrency;

    // The most held at once must equal the limit: never above it, and actually reached.
    EXPECT_EQ(server.MostHeld(), c.concurrency);
    // The last overall total reported is the sum of all body sizes.
    EXPECT_EQ(overallTotal, sum);
    for (int i = 0; i < c.downloads; ++i) {
      ASSERT_TRUE(results[i]) << i;
      EXPECT_EQ(results[i]->error, TransferError::None) << results[i]->detail;
      EXPECT_EQ(results[i]->sha256, Sha256(bodies[i])) << i;
      EXPECT_GT(reported[i], 0) << i;
    }
    results.clear();
    fs::remove_all(folder);
  }
}

TEST(TransferBatch, CancellingEndsTheWaitingDownloadsToo) {
  testing::TransferTestServer server;
  server.Serve("/slow", {{Reply::Kind::Stall, 200, std::string(1000, 's')}});
  g_autoptr(SoupSession) session = NewTransferSession();
  g_autofree char* folderName = g_dir_make_tmp("batch-XXXXXX", nullptr);
  g_autoptr(GCancellable) cancellable = g_cancellable_new();
  std::vector<TransferError> errors;
  std::vector<BatchDownload> downloads;
  for (int i = 0; i < 4; ++i)
    downloads.push_back({{server.Address("/slow"), folderName, TransferLimits::AtMost(1000)}, nullptr, [&errors](DownloadResult result) {
                           errors.push_back(result.error);
                         }});
  bool finished = false;
  StartDownloads(session, std::move(downloads), 2, cancellable, nullptr, [&] { finished = true; });
  // Cancel only once both running requests have reached the server.
  ASSERT_TRUE(::wendrake::testing::RunUntil([&] { return server.Requests("/slow") == 2; }));
  g_cancellable_cancel(cancellable);
  ASSERT_TRUE(::wendrake::testing::RunUntil([&] { return finished; }));
  // All four end as Cancelled, including the two that never started.
  EXPECT_EQ(errors, std::vector<TransferError>(4, TransferError::Cancelled));
  EXPECT_EQ(server.Requests("/slow"), 2) << "the waiting ones never start";
  // No partial or empty files are left in the folder.
  EXPECT_TRUE(fs::is_empty(folderName));
  fs::remove_all(folderName);
}

}  // namespace
}  // namespace wendrake
