// Add-on feeds, each figure beside plain tools doing the same work from the same
// loopback lighttpd, RUNS times each, alternating:
//
//   feed_bench [RUNS]
//
// 1. `wendrakectl update --all` of 100 add-ons (about 120 MB of packages that do
//    not compress) beside `curl --parallel --parallel-max 6` fetching the same
//    packages followed by `unzip` of each into one folder.
// 2. `wendrakectl update --all` with nothing to update, beside curl fetching the
//    feed and its signature followed by `signify-openbsd -V`.
// 3. `wendrakectl feeds refresh` of a feed of 20,000 add-ons (about 6 MB) into an
//    installation that has none of them yet, so update.xml is written; beside the
//    same curl and signify.
// 4. The peak memory of the update of 1 beside that of 2.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "LoopbackWebServer.h"
#include "MeasuredRun.h"
#include "support/ProcessRun.h"
#include "support/SignifyKey.h"
#include "support/TempInstallation.h"
#include "support/ZipBuilder.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using wendrake::bench::LoopbackWebServer;
using wendrake::bench::Measured;
using wendrake::bench::RunMeasured;
using wendrake::testing::ProcessOutcome;
using wendrake::testing::TempInstallation;
using wendrake::testing::ZipEntrySpec;

constexpr int kAddOns = 100;
constexpr int kMediaFiles = 4;
constexpr size_t kMediaBytes = 300'000;
// Number of entries in the large feed. After each refresh, main checks that update.xml offers
// exactly this many items.
constexpr int kLargeFeedAddOns = 20'000;

// Exits the whole benchmark with status 1 on the first failed check, printing the outcome's status
// and captured output. Callers holding only a Measured put its output into what and leave outcome
// defaulted.
void Require(bool ok, const std::string& what, const ProcessOutcome& outcome = {}) {
  if (ok) return;
  std::fprintf(stderr, "feed_bench: %s (status %d)\n%s%s", what.c_str(), outcome.status, outcome.out.c_str(), outcome.err.c_str());
  std::exit(1);
}

// Prepends the wendrakectl binary and its --root option, so {"feeds", "add", ...} runs as
// wendrakectl --root ROOT feeds add .... Unlike Bench::Run, nothing here is timed.
ProcessOutcome Ctl(const fs::path& root, std::vector<std::string> words) {
  words.insert(words.begin(), {WENDRAKECTL_PATH, "--root", root.string()});
  return wendrake::testing::RunProcess(words);
}

// Sorts a copy. An odd count gives the middle value and an even count the mean of the two middle
// ones: {3,1,4,2} sorts to {1,2,3,4} and gives (2+3)/2 = 2.5. Callers always pass at least one
// value, since runs is at least 1.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Appends whole 32-bit draws until size is reached, then trims the last partial draw; the reserve
// leaves room for that overshoot of up to four bytes. For 300,000 bytes that is exactly 75,000
// draws. Random bytes keep the zip from shrinking the media, and a seeded generator makes the same
// packages every time.
std::string Noise(std::mt19937& random, size_t size) {
  std::string bytes;
  bytes.reserve(size + sizeof(std::uint32_t));
  while (bytes.size() < size) {
    const std::uint32_t value = random();
    bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
  }
  bytes.resize(size);
  return bytes;
}

// Truncates and writes in binary mode, then aborts the benchmark if the stream has failed.
void WriteText(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  Require(out.good(), "cannot write " + file.string());
}

// Zero-pads the index to five digits, so 7 gives AddOn00007 and 20,000 gives AddOn20000, which
// fits the 16-byte buffer with room to spare.
std::string AddOnName(int index) {
  char name[16];
  std::snprintf(name, sizeof name, "AddOn%05d", index);
  return name;
}

// addons.json, then `wendrakectl feed build` and signify, as a publisher does.
void Publish(const fs::path& folder, const Json& addOns, const wendrake::testing::SignifyKey& key) {
  // The feed is named after the folder's last component, here updates or large.
  const Json list = {{"feed", folder.filename().string()}, {"addons", addOns}};
  WriteText(folder / "addons.json", list.dump());
  // feed build reads the addons.json just written; the feed.json it leaves in the folder is then
  // signed with the publisher key that installations are given.
  const ProcessOutcome built = wendrake::testing::RunProcess({WENDRAKECTL_PATH, "feed", "build", folder.string()});
  Require(built.status == 0, "feed build failed", built);
  key.SignFile(folder / "feed.json");
}

// 100 add-ons of about 1.2 MB each: a manifest, some code, media that do not compress.
void PublishUpdates(const fs::path& folder, const wendrake::testing::SignifyKey& key) {
  fs::create_directories(folder);
  // A fixed seed gives the same noise, and so byte-identical packages, on every invocation.
  std::mt19937 random(2126);
  Json addOns = Json::array();
  for (int i = 1; i <= kAddOns; ++i) {
    const std::string name = AddOnName(i);
    // Each package carries version 1.1 in its toc and code, one step above the 1.0 that
    // InstalledAt10 writes, so every add-on is due for an update.
    std::vector<ZipEntrySpec> entries = {ZipEntrySpec::File(name + "/RiftAddon.toc", "## Version: 1.1\n"),
                                         ZipEntrySpec::File(name + "/main.lua", "-- 1.1\nlocal frame = CreateFrame(\"Frame\")\n")};
    for (int file = 0; file < kMediaFiles; ++file)
      entries.push_back(ZipEntrySpec::File(name + "/Media/Texture" + std::to_string(file) + ".tga", Noise(random, kMediaBytes)));
    wendrake::testing::WriteZip(folder / (name + ".zip"), entries);
    // folder and file tie the feed entry to the zip just written and to the folder that zip
    // unpacks into.
    addOns.push_back({{"pid", std::to_string(i)}, {"name", name}, {"folder", name}, {"version", "1.1"}, {"file", name + ".zip"}});
  }
  Publish(folder, addOns, key);
}

// 20,000 small packages, each with a short changelog, as a large catalogue would.
void PublishLargeFeed(const fs::path& folder, const wendrake::testing::SignifyKey& key) {
  fs::create_directories(folder / "packages");
  Json addOns = Json::array();
  for (int i = 1; i <= kLargeFeedAddOns; ++i) {
    const std::string name = AddOnName(i);
    // Each package file holds only its name as text, so writing 20,000 of them stays quick; the
    // entries with their changelogs are what make feed.json large.
    WriteText(folder / "packages" / (name + ".zip"), name);
    addOns.push_back({{"pid", std::to_string(i)},
                      {"name", "Add-on " + std::to_string(i)},
                      {"folder", name},
                      {"version", "2." + std::to_string(i % 7) + "." + std::to_string(i % 13)},
                      {"file", "packages/" + name + ".zip"},
                      {"changelog", "Bug fixes."}});
  }
  Publish(folder, addOns, key);
}

// An installation with the 100 add-ons at 1.0 and the feed added (not yet fetched).
std::unique_ptr<TempInstallation> InstalledAt10(const std::string& feed, const fs::path& publicKey) {
  // Returned on the heap so that main can keep the last installation alive past its loop for the
  // second scenario.
  auto installation = std::make_unique<TempInstallation>();
  const fs::path addOns = installation->MakeGameFolder() / "Interface" / "AddOns";
  std::vector<std::string> names;
  for (int i = 1; i <= kAddOns; ++i) {
    names.push_back(AddOnName(i));
    installation->WriteFile(addOns / names.back() / "RiftAddon.toc", "## Version: 1.0\n");
    installation->WriteFile(addOns / names.back() / "main.lua", "-- 1.0\n");
  }
  // Records the 100 add-ons in the installation's catalogue, then registers the feed URL with the
  // publisher's public key.
  installation->WriteCatalog(names);
  const ProcessOutcome added = Ctl(installation->Root(), {"feeds", "add", feed, publicKey.string()});
  Require(added.status == 0, "feeds add failed", added);
  return installation;
}

// Each search resumes just after the previous match, so occurrences are counted without overlap:
// in "aaaa", "aa" counts 2.
size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
  return count;
}

// Sums the sizes of the folder's direct entries whose extension, dot included, equals extension,
// as ".zip". Subfolders are not descended.
size_t TotalBytes(const fs::path& folder, const std::string& extension) {
  size_t total = 0;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().extension() == extension) total += entry.file_size();
  return total;
}

// Wall and processor times of runs, one side of a comparison.
struct Side {
  // Both vectors grow together through Add, one entry per run, so index i of each belongs to the
  // same run.
  std::vector<double> seconds, processor;
  void Add(double wall, double cpu) {
    seconds.push_back(wall);
    processor.push_back(cpu);
  }
};

// Prints each side's median and best wall time and its median processor time in milliseconds, then
// ours divided by the other's, so a ratio above 1 means wendrakectl took longer. Best is the
// minimum, so each side needs at least one run.
void Report(const char* what, const Side& ours, const char* otherWhat, const Side& other) {
  const auto line = [](const char* name, const Side& side) {
    std::printf("  %-36s median %8.1f ms   best %8.1f ms   processor %8.1f ms\n", name, Median(side.seconds) * 1e3,
                *std::min_element(side.seconds.begin(), side.seconds.end()) * 1e3, Median(side.processor) * 1e3);
  };
  line(what, ours);
  line(otherWhat, other);
  std::printf("  ratio: %.2f (median), %.2f (best), processor %.2f (median)\n", Median(ours.seconds) / Median(other.seconds),
              *std::min_element(ours.seconds.begin(), ours.seconds.end()) / *std::min_element(other.seconds.begin(), other.seconds.end()),
              Median(ours.processor) / Median(other.processor));
  // Flushed so each report shows while the next scenario runs, even when stdout is a pipe.
  std::fflush(stdout);
}

// Figures taken on a busy machine say so.
void PrintLoad(const char* when) {
  // The first three fields of /proc/loadavg are the 1, 5 and 15 minute averages; if the file
  // cannot be read they print empty.
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  std::printf("%s: load average %s %s %s\n", when, one.c_str(), five.c_str(), fifteen.c_str());
}

// Unlike Median, takes the upper of the two middle values for an even count instead of their mean,
// keeping a whole kilobyte figure: {10,20,30,40} gives 30.
long MedianKiB(std::vector<long> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Runs the plain-tool side of each comparison and wraps RunMeasured so that every run writes its
// output to the same file in scratch, overwritten each time. It keeps a reference to the server,
// which must outlive it.
class Bench {
 public:
  explicit Bench(const LoopbackWebServer& server, const fs::path& scratch) : server_(server), scratch_(scratch) {}

  // The outputs of the run are checked by the caller.
  Measured Run(const std::vector<std::string>& argv) const { return RunMeasured(argv, scratch_ / "output.txt"); }

  // curl fetching the packages six at a time, then unzip of each into one folder.
  void Plain(Side& side) const {
    // Removing both folders first gives every run the same empty start, so unzip writes new files
    // instead of overwriting the last run's.
    const fs::path downloads = scratch_ / "curl-downloads", unpacked = scratch_ / "unzipped";
    fs::remove_all(downloads);
    fs::remove_all(unpacked);
    fs::create_directories(downloads);
    // A single curl process fetches all 100 URLs, at most six at a time; --fail turns an HTTP
    // error into a nonzero status.
    std::vector<std::string> curl = {"curl", "--silent", "--show-error", "--fail", "--parallel", "--parallel-max", "6"};
    for (int i = 1; i <= kAddOns; ++i) {
      const std::string file = AddOnName(i) + ".zip";
      // Each -o names the file for the URL after it.
      curl.insert(curl.end(), {"-o", (downloads / file).string(), server_.Address("/updates/" + file)});
    }
    // The curl run starts the total and each unzip's wall and processor time is added to it, so
    // the start-up of all 101 programs counts on this side.
    Measured total = Run(curl);
    Require(total.status == 0, "curl failed: " + total.output);
    for (int i = 1; i <= kAddOns; ++i) {
      // All packages unpack into one folder, since each zip keeps its files under its own
      // top-level folder.
      const Measured unzip = Run({"unzip", "-o", "-q", (downloads / (AddOnName(i) + ".zip")).string(), "-d", unpacked.string()});
      Require(unzip.status == 0, "unzip failed: " + unzip.output);
      total.seconds += unzip.seconds;
      total.processorSeconds += unzip.processorSeconds;
    }
    // The sum is one run's figure; the peak memory of these tools is not kept.
    side.Add(total.seconds, total.processorSeconds);
  }

  // What a shell script would do to learn whether a feed changed: fetch and verify.
  void FetchAndVerify(const std::string& feed, const fs::path& publicKey, Side& side) const {
    // One curl fetches both the feed and its signature, then signify checks the signature with the
    // publisher's public key. Both steps' wall and processor times are summed into one run's
    // figure.
    const fs::path into = scratch_ / "fetched";
    fs::remove_all(into);
    fs::create_directories(into);
    Measured total = Run({"curl", "--silent", "--show-error", "--fail", "-o", (into / "feed.json").string(), server_.Address(feed + "feed.json"), "-o",
                          (into / "feed.json.sig").string(), server_.Address(feed + "feed.json.sig")});
    Require(total.status == 0, "curl failed: " + total.output);
    const Measured verified = Run(
        {"signify-openbsd", "-V", "-q", "-p", publicKey.string(), "-x", (into / "feed.json.sig").string(), "-m", (into / "feed.json").string()});
    Require(verified.status == 0, "signify-openbsd -V failed: " + verified.output);
    side.Add(total.seconds + verified.seconds, total.processorSeconds + verified.processorSeconds);
  }

 private:
  const LoopbackWebServer& server_;
  fs::path scratch_;
};

}  // namespace

int main(int argc, char** argv) {
  // RUNS defaults to 5. atoi gives 0 for text that is not a number, which max raises to 1.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  // Holds the site, the key, the lighttpd configuration and the run output; no timed command runs
  // against this installation.
  TempInstallation scratch;
  const fs::path site = scratch.Root() / "site";
  const wendrake::testing::SignifyKey key(scratch.Root(), "publisher");
  std::printf("Preparing the feeds...\n");
  std::fflush(stdout);
  PublishUpdates(site / "updates", key);
  PublishLargeFeed(site / "large", key);
  // The server starts only after both feeds are published, serving site, so /updates/ and /large/
  // are the two folders written above.
  const LoopbackWebServer server(site, scratch.Root());
  const Bench bench(server, scratch.Root());
  const std::string updates = server.Address("/updates/"), large = server.Address("/large/");
  const std::string wendrakectl = WENDRAKECTL_PATH;
  std::printf("lighttpd on %s; packages %.1f MB in %d add-ons; large feed.json %.1f MB for %d add-ons; %d runs each\n", server.Address("/").c_str(),
              static_cast<double>(TotalBytes(site / "updates", ".zip")) / 1e6, kAddOns,
              static_cast<double>(fs::file_size(site / "large" / "feed.json")) / 1e6, kLargeFeedAddOns, runs);
  PrintLoad("Before the runs");
  std::printf("\n");

  // 1 and 4: the update, each run in an installation of its own at 1.0.
  Side ours, plain;
  std::vector<long> peaks;
  // Holds the newest installation. Each run replaces and destroys the previous one, and the last
  // one stays for the second scenario.
  std::unique_ptr<TempInstallation> updated;
  for (int run = 0; run < runs; ++run) {
    // A new installation per run, so every timed update finds all 100 add-ons at 1.0.
    updated = InstalledAt10(updates, key.PublicKeyFile());
    const Measured update = bench.Run({wendrakectl, "--root", updated->Root().string(), "update", "--all"});
    // A run counts only if wendrakectl succeeded and printed ": installed" exactly once per
    // add-on, 100 times in all.
    Require(update.status == 0 && Count(update.output, ": installed\n") == kAddOns, "the update did not install every add-on: " + update.output);
    ours.Add(update.seconds, update.processorSeconds);
    peaks.push_back(update.peakKiB);
    // The plain side runs straight after ours in every iteration, so changing load falls on both
    // alike.
    bench.Plain(plain);
  }
  std::printf("Update of %d add-ons:\n", kAddOns);
  Report("wendrakectl update --all", ours, "curl --parallel-max 6, then unzip", plain);

  // 2: the last installation again, now up to date.
  Side unchanged, unchangedPlain;
  std::vector<long> unchangedPeaks;
  // Every run reuses the installation updated last, so each of the 100 add-ons must report up to
  // date.
  for (int run = 0; run < runs; ++run) {
    const Measured update = bench.Run({wendrakectl, "--root", updated->Root().string(), "update", "--all"});
    Require(update.status == 0 && Count(update.output, ": up to date\n") == kAddOns, "the second update found something to do: " + update.output);
    unchanged.Add(update.seconds, update.processorSeconds);
    unchangedPeaks.push_back(update.peakKiB);
    // The plain side does what a script needs to learn the same: fetch the feed and its signature
    // and verify them.
    bench.FetchAndVerify("/updates/", key.PublicKeyFile(), unchangedPlain);
  }
  std::printf("\nUpdate with nothing to update:\n");
  Report("wendrakectl update --all", unchanged, "curl feed and signature, signify -V", unchangedPlain);

  std::printf("\nPeak memory (VmHWM of wendrakectl):\n");
  std::printf("  update of %d add-ons   median %7ld kB   largest %7ld kB\n", kAddOns, MedianKiB(peaks), *std::max_element(peaks.begin(), peaks.end()));
  std::printf("  nothing to update       median %7ld kB\n", MedianKiB(unchangedPeaks));
  // Subtracting the median peak of the update with nothing to do leaves the memory the downloads
  // and installations add: medians of 40,000 and 12,000 kB give 28,000 kB.
  std::printf("  growth by the downloads and installations: %ld kB (median), %ld kB (largest)\n", MedianKiB(peaks) - MedianKiB(unchangedPeaks),
              *std::max_element(peaks.begin(), peaks.end()) - MedianKiB(unchangedPeaks));
  std::fflush(stdout);

  // 3: each run adds the large feed to an empty installation and refreshes it.
  Side refreshes, refreshesPlain;
  std::vector<long> refreshPeaks;
  // A new, empty installation each run, destroyed at the end of the iteration, so each refresh
  // writes update.xml from nothing.
  for (int run = 0; run < runs; ++run) {
    TempInstallation installation;
    // Adding the feed is not timed; only the refresh is measured.
    const ProcessOutcome added = Ctl(installation.Root(), {"feeds", "add", large, key.PublicKeyFile().string()});
    Require(added.status == 0, "feeds add failed", added);
    const Measured refresh = bench.Run({wendrakectl, "--root", installation.Root().string(), "feeds", "refresh"});
    Require(refresh.status == 0, "feeds refresh failed: " + refresh.output);
    // The reference catalogue must hold one "<item " per add-on of the large feed, 20,000 in all.
    Require(Count(installation.ReadFile(installation.Install().ReferenceCatalogPath()), "<item ") == kLargeFeedAddOns,
            "update.xml does not offer every add-on of the large feed");
    refreshes.Add(refresh.seconds, refresh.processorSeconds);
    refreshPeaks.push_back(refresh.peakKiB);
    bench.FetchAndVerify("/large/", key.PublicKeyFile(), refreshesPlain);
  }
  // Only the median peak is shown for the refresh.
  std::printf("\nRefresh of a feed of %d add-ons (update.xml written), peak memory %ld kB:\n", kLargeFeedAddOns, MedianKiB(refreshPeaks));
  Report("wendrakectl feeds refresh", refreshes, "curl feed and signature, signify -V", refreshesPlain);
  std::printf("\n");
  PrintLoad("After the runs");
  return 0;
}
