// Downloads from servers that misbehave on purpose: each ends as it should,
// after the attempts it should take, and leaves a file only when whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "support/TransferTestServer.h"
#include "feeds/TransferDownload.h"
#include "feeds/TransferSession.h"
#include "support/RunUntil.h"

namespace wendrake {
namespace {

namespace fs = std::filesystem;
using testing::Reply;
using namespace std::chrono_literals;

// Filler whose bytes cycle through 23 values rather than one, so a shifted or partly repeated body
// would not compare equal. Each byte is seed + (i * 7) % 23; for example i = 4 with seed 'a' gives
// 'a' + 5, which is 'f'.
std::string Bytes(std::size_t size, char seed = 'a') {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i * 7 % 23);
  return bytes;
}

// Hex SHA-256 digest from GLib, compared directly with the digest a download reports. g_autofree
// frees GLib's buffer after it is copied into the returned string.
std::string Sha256(const std::string& bytes) {
  g_autofree char* hex = g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  return hex;
}

// Reads the whole file in binary mode, so no newline translation alters a body being compared.
std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Short enough that the failing cases end in a moment.
TransferLimits Quick(std::int64_t bytes, bool exact = false) {
  TransferLimits limits;
  limits.maxBytes = bytes;
  limits.exact = exact;
  // Three seconds bounds a whole download. The 300 ms rate window and 10 ms first pause let four
  // attempts against a slow or failing server end well inside one test, and any Retry-After is cut
  // to 200 ms.
  limits.deadline = 3s;
  limits.rateWindow = 300ms;
  limits.firstRetryPause = 10ms;
  limits.longestRetryAfter = 200ms;
  return limits;
}

class TransferDownloadTest : public ::testing::Test {
 protected:
  // Each test gets its own session and a fresh temporary folder. The folder name from
  // g_dir_make_tmp is copied into folder_ before g_autofree frees it.
  TransferDownloadTest() : session_(NewTransferSession()) {
    g_autofree char* folder = g_dir_make_tmp("transfer-XXXXXX", nullptr);
    folder_ = folder;
  }
  ~TransferDownloadTest() override {
    // server_ is declared first, so it is destroyed only after the session is released and the
    // folder removed.
    g_object_unref(session_);
    fs::remove_all(folder_);
  }

  // Starts a download into folder_ and spins the main loop until the callback stores the result. A
  // callback that never comes fails the expectation and yields a default result, so the caller's
  // checks fail instead of hanging.
  DownloadResult Fetch(const std::string& address, const TransferLimits& limits, GCancellable* cancellable = nullptr,
                       TransferProgress progress = nullptr) {
    std::optional<DownloadResult> result;
    StartDownload(session_, {address, folder_, limits}, cancellable, std::move(progress), [&](DownloadResult done) { result = std::move(done); });
    EXPECT_TRUE(::wendrake::testing::RunUntil([&] { return result.has_value(); }));
    return result ? std::move(*result) : DownloadResult{};
  }

  // Lists folder_ in directory order; used to show that a failed or released download leaves
  // nothing behind.
  std::vector<std::string> FolderNames() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename().string());
    return names;
  }

  testing::TransferTestServer server_;
  SoupSession* session_;
  fs::path folder_;
};

TEST_F(TransferDownloadTest, EachMisbehaviourEndsAsItShouldAfterTheAttemptsItShould) {
  const std::string body = Bytes(100 * 1024);
  const Reply whole{Reply::Kind::Whole, 200, body};
  auto redirect = [](const std::string& to) { return Reply{Reply::Kind::Whole, 302, "", {{"Location", to}}}; };
  // One row per misbehaviour: the replies served in turn, the limits, and the expected error,
  // attempt count and final HTTP status. The status stays 0 where a refused redirect leaves none.
  struct Case {
    const char* name;
    std::vector<Reply> replies;
    TransferLimits limits;
    TransferError error;
    int attempts;
    unsigned status = 0;
  };
  // A stall must end on the overall deadline, not the rate check. A 10 s rate window cannot elapse
  // within a 300 ms deadline, so the outcome is TimedOut rather than TooSlow.
  TransferLimits stallLimits = Quick(1 << 20);
  stallLimits.deadline = 300ms;
  stallLimits.rateWindow = 10s;
  // Retried failures (a cut body, a trickle, a stall, a 500) take four attempts. A refusal on
  // size, a 404 or a redirect scheme takes one, and a failure followed by a whole body takes two.
  // With an exact length of body.size() + 1 the one missing byte counts as truncated and is
  // retried; with body.size() - 1 the extra byte is too large and is not.
  const Case cases[] = {
      {"a whole body", {whole}, Quick(1 << 20), TransferError::None, 1, 200},
      {"a whole body of the declared length", {whole}, Quick(body.size(), true), TransferError::None, 1, 200},
      {"a body cut short of its Content-Length", {{Reply::Kind::Truncated, 200, body}}, Quick(1 << 20), TransferError::Truncated, 4, 200},
      {"a body cut short, then whole", {{Reply::Kind::Truncated, 200, body}, whole}, Quick(1 << 20), TransferError::None, 2, 200},
      {"a body shorter than declared", {whole}, Quick(body.size() + 1, true), TransferError::Truncated, 4, 200},
      {"a body longer than declared", {whole}, Quick(body.size() - 1, true), TransferError::TooLarge, 1, 200},
      {"a Content-Length over the cap", {whole}, Quick(1000), TransferError::TooLarge, 1, 200},
      {"an endless body", {{Reply::Kind::Endless}}, Quick(256 * 1024), TransferError::TooLarge, 1, 200},
      {"a trickle", {{Reply::Kind::Trickle, 200, body}}, Quick(1 << 20), TransferError::TooSlow, 4, 200},
      {"a stall", {{Reply::Kind::Stall, 200, body}}, stallLimits, TransferError::TimedOut, 4, 200},
      {"not found", {{Reply::Kind::Whole, 404, "gone"}}, Quick(1 << 20), TransferError::ServerError, 1, 404},
      {"a server error", {{Reply::Kind::Whole, 500, "oops"}}, Quick(1 << 20), TransferError::ServerError, 4, 500},
      {"too many requests, then the body",
       {{Reply::Kind::Whole, 429, "", {{"Retry-After", "0"}}}, whole},
       Quick(1 << 20),
       TransferError::None,
       2,
       200},
      {"unavailable, then the body", {{Reply::Kind::Whole, 503, ""}, whole}, Quick(1 << 20), TransferError::None, 2, 200},
      {"a redirect to file://", {redirect("file:///etc/hostname")}, Quick(1 << 20), TransferError::RedirectRefused, 1},
      {"a redirect to ftp://", {redirect("ftp://127.0.0.1/x")}, Quick(1 << 20), TransferError::RedirectRefused, 1},
  };
  // Each case is served on its own path (/case0, /case1 and so on), so queued replies and request
  // counts never leak into the next case.
  int index = 0;
  for (const Case& c : cases) {
    const std::string path = "/case" + std::to_string(index++);
    server_.Serve(path, c.replies);
    DownloadResult result = Fetch(server_.Address(path), c.limits);
    EXPECT_EQ(result.error, c.error) << c.name << ": " << result.detail;
    EXPECT_EQ(result.attempts, c.attempts) << c.name;
    EXPECT_EQ(result.httpStatus, c.status) << c.name;
    // A success must match the body byte for byte on disk, in its digest and in its length. A
    // failure must hand back no file and no digest.
    if (c.error == TransferError::None) {
      EXPECT_EQ(result.sha256, Sha256(body)) << c.name;
      EXPECT_EQ(result.length, static_cast<std::int64_t>(body.size())) << c.name;
      EXPECT_EQ(ReadFile(result.file.Path()), body) << c.name;
    } else {
      EXPECT_FALSE(result.file) << c.name;
      EXPECT_TRUE(result.sha256.empty()) << c.name;
    }
    // Dropping the result lets go of its file; after that the folder must be empty, whether the
    // download succeeded or not.
    result = {};
    EXPECT_TRUE(FolderNames().empty()) << c.name << ": nothing is left of a download nobody took";
  }
}

TEST_F(TransferDownloadTest, RedirectsAreFollowedFiveTimesAtMost) {
  const std::string body = Bytes(1000);
  // /hopN redirects to the relative "hop{N-1}" and /hop0 serves the body, so starting at /hopN
  // takes N redirects.
  for (int hop = 1; hop <= 6; ++hop)
    server_.Serve("/hop" + std::to_string(hop), {{Reply::Kind::Whole, 302, "", {{"Location", "hop" + std::to_string(hop - 1)}}}});
  server_.Serve("/hop0", {{Reply::Kind::Whole, 200, body}});
  struct Case {
    const char* start;
    TransferError error;
  };
  // /hop5 needs five redirects and succeeds; /hop6 needs six and is refused. In both cases the
  // redirects count as a single attempt.
  for (const Case& c : {Case{"/hop5", TransferError::None}, Case{"/hop6", TransferError::TooManyRedirects}}) {
    const DownloadResult result = Fetch(server_.Address(c.start), Quick(1 << 20));
    EXPECT_EQ(result.error, c.error) << c.start << ": " << result.detail;
    EXPECT_EQ(result.attempts, 1) << c.start;
    if (c.error == TransferError::None) {
      EXPECT_EQ(ReadFile(result.file.Path()), body);
    }
  }
  // Only the /hop5 chain gets as far as /hop0, so it is requested exactly once.
  EXPECT_EQ(server_.Requests("/hop0"), 1) << "the sixth redirect is not followed";
}

TEST_F(TransferDownloadTest, RetryAfterIsWaitedForUpToItsCap) {
  struct Case {
    unsigned status;
    const char* retryAfter;
    std::chrono::milliseconds least;
  };
  // Retry-After asks for a full second, so a wait of at least 200 ms shows the longestRetryAfter
  // cap was used in its place.
  const Case cases[] = {
      {429, "1", 200ms},  // capped by longestRetryAfter
      {503, "1", 200ms},
      {500, "1", 10ms},  // no Retry-After there: the first pause
  };
  for (const Case& c : cases) {
    const std::string path = "/" + std::to_string(c.status);
    // The first reply fails and carries the header; the second succeeds with two bytes, well under
    // Quick's cap of 100.
    server_.Serve(path, {{Reply::Kind::Whole, c.status, "", {{"Retry-After", c.retryAfter}}}, {Reply::Kind::Whole, 200, "ok"}});
    const DownloadResult result = Fetch(server_.Address(path), Quick(100));
    EXPECT_EQ(result.error, TransferError::None) << c.status;
    const std::vector<gint64>& times = server_.RequestTimes(path);
    ASSERT_EQ(times.size(), 2u) << c.status;
    // Request times count microseconds here, so their difference is the pause between the two
    // attempts.
    const auto waited = std::chrono::microseconds(times[1] - times[0]);
    EXPECT_GE(waited, c.least) << c.status;
    if (c.status == 500) {
      EXPECT_LT(waited, 200ms) << "a Retry-After is only for 429 and 503";
    }
  }
}

TEST_F(TransferDownloadTest, LocalFilesAreReadUnderTheSameBounds) {
  const std::string body = Bytes(5000, 'k');
  // The source sits beside folder_, named as folder_ plus a suffix, so it never appears among the
  // download's own files; it is removed at the end.
  const fs::path local = fs::path(folder_).concat("-source.zip");
  std::ofstream(local, std::ios::binary) << body;
  g_autofree char* address = g_filename_to_uri(local.c_str(), nullptr, nullptr);
  struct Case {
    const char* name;
    std::string address;
    TransferLimits limits;
    TransferError error;
  };
  // A local file faces the same exact-length and size checks as a remote one. A missing file is
  // unreachable, while a bare relative path or an ftp address is a bad address.
  const Case cases[] = {
      {"a whole file", address, Quick(body.size(), true), TransferError::None},
      {"a file longer than declared", address, Quick(body.size() - 1, true), TransferError::TooLarge},
      {"a file shorter than declared", address, Quick(body.size() + 1, true), TransferError::Truncated},
      {"a missing file", std::string(address) + ".missing", Quick(body.size()), TransferError::Unreachable},
      {"no address at all", "Temp/x.zip", Quick(body.size()), TransferError::BadAddress},
      {"another scheme", "ftp://127.0.0.1/x.zip", Quick(body.size()), TransferError::BadAddress},
  };
  for (const Case& c : cases) {
    const DownloadResult result = Fetch(c.address, c.limits);
    EXPECT_EQ(result.error, c.error) << c.name << ": " << result.detail;
    // At most one attempt: a local file is never retried, and an address refused outright may make
    // none.
    EXPECT_LE(result.attempts, 1) << c.name << ": a local file is read once";
    if (c.error == TransferError::None) {
      EXPECT_EQ(result.sha256, Sha256(body)) << c.name;
    }
  }
  fs::remove(local);
}

TEST_F(TransferDownloadTest, ProgressComesAtMostTenTimesASecondAndGrows) {
  // About half a second of 16 bytes every 20 ms.
  const std::string body = Bytes(400);
  // 400 bytes at 16 every 20 ms is 25 arrivals over about half a second.
  server_.Serve("/slow", {{Reply::Kind::Trickle, 200, body}});
  TransferLimits limits = Quick(body.size(), true);
  // A zero minimum rate keeps the trickle from failing as too slow.
  limits.minimumRate = 0;
  std::vector<std::pair<std::int64_t, std::int64_t>> reports;
  const gint64 start = g_get_monotonic_time();
  const DownloadResult result =
      Fetch(server_.Address("/slow"), limits, nullptr, [&](std::int64_t received, std::int64_t total) { reports.emplace_back(received, total); });
  const gint64 elapsed = g_get_monotonic_time() - start;
  EXPECT_EQ(result.error, TransferError::None) << result.detail;
  ASSERT_GE(reports.size(), 2u);
  // Reports are rationed to the first plus one per 100 ms; for example, 520 ms elapsed allows 1 +
  // 5 = 6 reports.
  EXPECT_LE(static_cast<gint64>(reports.size()), 1 + elapsed / (G_USEC_PER_SEC / 10));
  // Every report gives the body's full size as its total, and each one strictly more bytes
  // received than the report before it.
  for (std::size_t i = 0; i < reports.size(); ++i) {
    EXPECT_EQ(reports[i].second, static_cast<std::int64_t>(body.size()));
    if (i) {
      EXPECT_GT(reports[i].first, reports[i - 1].first);
    }
  }
}

TEST_F(TransferDownloadTest, CancellingEndsTheDownloadAndLeavesNothing) {
  server_.Serve("/slow", {{Reply::Kind::Trickle, 200, Bytes(100000)}});
  server_.Serve("/failing", {{Reply::Kind::Whole, 500, ""}});
  struct Case {
    const char* name;
    const char* path;
    std::chrono::milliseconds firstRetryPause;
  };
  // The 60 s pause in the second case is far longer than the test waits, so a result there can
  // only come from the cancel.
  const Case cases[] = {
      {"during the body", "/slow", 10ms},
      {"while waiting to try again", "/failing", 60s},
  };
  for (const Case& c : cases) {
    // g_autoptr releases this iteration's cancellable at the end of the loop body.
    g_autoptr(GCancellable) cancellable = g_cancellable_new();
    TransferLimits limits = Quick(1 << 20);
    limits.minimumRate = 0;
    limits.firstRetryPause = c.firstRetryPause;
    std::optional<DownloadResult> result;
    bool progressed = false;
    StartDownload(
        session_, {server_.Address(c.path), folder_, limits}, cancellable, [&](std::int64_t, std::int64_t) { progressed = true; },
        [&](DownloadResult done) { result = std::move(done); });
    // Waits for the first progress report during the body, or, in the pause case only, for the
    // server to have seen the failing request. The test on a pause longer than 1 s tells the two
    // cases apart.
    ASSERT_TRUE(::wendrake::testing::RunUntil([&] { return progressed || (server_.Requests(c.path) > 0 && c.firstRetryPause > 1s); }));
    // Past the failed attempt's end, into the pause.
    if (!progressed) ::wendrake::testing::RunUntil([] { return false; }, 0.1);
    // Nothing has finished yet: either the trickle is still arriving or the download is waiting
    // out its pause.
    EXPECT_FALSE(result) << c.name;
    g_cancellable_cancel(cancellable);
    // The cancel must end the download promptly as Cancelled, still at one attempt, because the
    // pause never gives way to a second request.
    ASSERT_TRUE(::wendrake::testing::RunUntil([&] { return result.has_value(); }, 5)) << c.name;
    EXPECT_EQ(result->error, TransferError::Cancelled) << c.name;
    EXPECT_EQ(result->attempts, 1) << c.name;
    // Releasing the result drops any partial file, so the folder must end up empty.
    result.reset();
    EXPECT_TRUE(FolderNames().empty()) << c.name;
  }
}

TEST_F(TransferDownloadTest, AServerTheSystemDoesNotTrustIsRefusedAtOnce) {
  testing::TransferTestServer untrusted(testing::TransferTestServer::Scheme::HttpsSelfSigned);
  untrusted.Serve("/p.zip", {{Reply::Kind::Whole, 200, "package"}});
  // A busy machine's handshake may outlast the quick rate window; this case is about trust.
  TransferLimits limits = Quick(100);
  // Making the rate window as long as the deadline keeps a slow handshake from being reported as
  // too slow.
  limits.rateWindow = limits.deadline;
  const DownloadResult result = Fetch(untrusted.Address("/p.zip"), limits);
  EXPECT_EQ(result.error, TransferError::Untrusted) << result.detail;
  EXPECT_EQ(result.attempts, 1);
  // No request reaches the server: the refusal comes before any HTTP is exchanged.
  EXPECT_EQ(untrusted.Requests("/p.zip"), 0);
  EXPECT_TRUE(FolderNames().empty());
}

TEST_F(TransferDownloadTest, AVerifiedDownloadIsNamedInOneStep) {
  const std::string body = Bytes(3000);
  server_.Serve("/p.zip", {{Reply::Kind::Whole, 200, body}});
  // A file already under the package's name must stay as it is until the download is committed.
  std::ofstream(folder_ / "p.zip") << "older";
  DownloadResult result = Fetch(server_.Address("/p.zip"), Quick(body.size(), true));
  ASSERT_EQ(result.error, TransferError::None);
  // Until it is committed, the download lives under a hidden name carrying the process id.
  EXPECT_TRUE(result.file.Path().filename().string().starts_with(".wendrake-download-" + std::to_string(::getpid()) + "-"));
  EXPECT_EQ(ReadFile(folder_ / "p.zip"), "older") << "nothing under the package's name before it is verified";
  // CommitAs puts the verified file in place of the older one; afterwards p.zip alone remains,
  // holding the new body.
  ASSERT_TRUE(result.file.CommitAs(folder_ / "p.zip"));
  result = {};
  EXPECT_EQ(ReadFile(folder_ / "p.zip"), body);
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"p.zip"});
}

}  // namespace
}  // namespace wendrake
