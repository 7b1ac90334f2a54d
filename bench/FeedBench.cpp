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
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "LoopbackWebServer.h"
#include "support/ProcessRun.h"
#include "support/SignifyKey.h"
#include "support/TempInstallation.h"
#include "support/ZipBuilder.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using wendrake::bench::LoopbackWebServer;
using wendrake::testing::ProcessOutcome;
using wendrake::testing::TempInstallation;
using wendrake::testing::ZipEntrySpec;

constexpr int kAddOns = 100;
constexpr int kMediaFiles = 4;
constexpr size_t kMediaBytes = 300'000;
constexpr int kLargeFeedAddOns = 20'000;

struct Timed {
  double seconds = 0;
  ProcessOutcome outcome;
};

Timed Run(const std::vector<std::string>& argv) {
  Timed timed;
  const auto start = std::chrono::steady_clock::now();
  timed.outcome = wendrake::testing::RunProcess(argv);
  timed.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return timed;
}

void Require(bool ok, const std::string& what, const ProcessOutcome& outcome = {}) {
  if (ok) return;
  std::fprintf(stderr, "feed_bench: %s (status %d)\n%s%s", what.c_str(), outcome.status, outcome.out.c_str(), outcome.err.c_str());
  std::exit(1);
}

ProcessOutcome Ctl(const fs::path& root, std::vector<std::string> words) {
  words.insert(words.begin(), {WENDRAKECTL_PATH, "--root", root.string()});
  return wendrake::testing::RunProcess(words);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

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

std::string AddOnName(int index) {
  char name[16];
  std::snprintf(name, sizeof name, "AddOn%05d", index);
  return name;
}

// addons.json, then `wendrakectl feed build` and signify, as a publisher does.
void Publish(const fs::path& folder, const Json& addOns, const wendrake::testing::SignifyKey& key) {
  const Json list = {{"feed", folder.filename().string()}, {"addons", addOns}};
  std::FILE* out = std::fopen((folder / "addons.json").c_str(), "wb");
  const std::string text = list.dump();
  Require(out && std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fclose(out) == 0, "cannot write addons.json");
  const ProcessOutcome built = wendrake::testing::RunProcess({WENDRAKECTL_PATH, "feed", "build", folder.string()});
  Require(built.status == 0, "feed build failed", built);
  key.SignFile(folder / "feed.json");
}

// 100 add-ons of about 1.2 MB each: a manifest, some code, media that do not compress.
void PublishUpdates(const fs::path& folder, const wendrake::testing::SignifyKey& key) {
  fs::create_directories(folder);
  std::mt19937 random(2126);
  Json addOns = Json::array();
  for (int i = 1; i <= kAddOns; ++i) {
    const std::string name = AddOnName(i);
    std::vector<ZipEntrySpec> entries = {ZipEntrySpec::File(name + "/RiftAddon.toc", "## Version: 1.1\n"),
                                         ZipEntrySpec::File(name + "/main.lua", "-- 1.1\nlocal frame = CreateFrame(\"Frame\")\n")};
    for (int file = 0; file < kMediaFiles; ++file)
      entries.push_back(ZipEntrySpec::File(name + "/Media/Texture" + std::to_string(file) + ".tga", Noise(random, kMediaBytes)));
    wendrake::testing::WriteZip(folder / (name + ".zip"), entries);
    addOns.push_back({{"pid", std::to_string(i)}, {"name", name}, {"folder", name}, {"version", "1.1"}, {"file", name + ".zip"}});
  }
  Publish(folder, addOns, key);
}

// 20,000 small packages, each with a line of changelog, as a large catalogue would.
void PublishLargeFeed(const fs::path& folder, const wendrake::testing::SignifyKey& key) {
  fs::create_directories(folder / "packages");
  Json addOns = Json::array();
  for (int i = 1; i <= kLargeFeedAddOns; ++i) {
    const std::string name = AddOnName(i);
    std::FILE* out = std::fopen((folder / "packages" / (name + ".zip")).c_str(), "wb");
    Require(out && std::fputs(name.c_str(), out) >= 0 && std::fclose(out) == 0, "cannot write a package of the large feed");
    addOns.push_back({{"pid", std::to_string(i)},
                      {"name", "Add-on number " + std::to_string(i)},
                      {"folder", name},
                      {"version", "2." + std::to_string(i % 7) + "." + std::to_string(i % 13)},
                      {"file", "packages/" + name + ".zip"},
                      {"changelog", "Fixed the frame's anchor after a reload; the options panel remembers its tab."}});
  }
  Publish(folder, addOns, key);
}

// An installation with the 100 add-ons at 1.0 and the feed added (not yet fetched).
std::unique_ptr<TempInstallation> InstalledAt10(const std::string& feed, const fs::path& publicKey) {
  auto installation = std::make_unique<TempInstallation>();
  const fs::path addOns = installation->MakeGameFolder() / "Interface" / "AddOns";
  std::vector<std::string> names;
  for (int i = 1; i <= kAddOns; ++i) {
    names.push_back(AddOnName(i));
    installation->WriteFile(addOns / names.back() / "RiftAddon.toc", "## Version: 1.0\n");
    installation->WriteFile(addOns / names.back() / "main.lua", "-- 1.0\n");
  }
  installation->WriteCatalog(names);
  const ProcessOutcome added = Ctl(installation->Root(), {"feeds", "add", feed, publicKey.string()});
  Require(added.status == 0, "feeds add failed", added);
  return installation;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
  return count;
}

size_t TotalBytes(const fs::path& folder, const std::string& extension) {
  size_t total = 0;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().extension() == extension) total += entry.file_size();
  return total;
}

void Report(const char* what, const std::vector<double>& ours, const char* otherWhat, const std::vector<double>& other) {
  std::printf("  %-34s median %8.1f ms   best %8.1f ms\n", what, Median(ours) * 1e3, *std::min_element(ours.begin(), ours.end()) * 1e3);
  std::printf("  %-34s median %8.1f ms   best %8.1f ms\n", otherWhat, Median(other) * 1e3, *std::min_element(other.begin(), other.end()) * 1e3);
  std::printf("  ratio: %.2f (median), %.2f (best)\n", Median(ours) / Median(other),
              *std::min_element(ours.begin(), ours.end()) / *std::min_element(other.begin(), other.end()));
  std::fflush(stdout);
}

// What a shell script would do to learn whether a feed changed: fetch and verify.
Timed FetchAndVerify(const LoopbackWebServer& server, const std::string& feed, const fs::path& into, const fs::path& publicKey) {
  fs::remove_all(into);
  fs::create_directories(into);
  const auto start = std::chrono::steady_clock::now();
  const ProcessOutcome fetched = wendrake::testing::RunProcess({"curl", "--silent", "--show-error", "--fail", "-o", (into / "feed.json").string(),
                                                                server.Address(feed + "feed.json"), "-o", (into / "feed.json.sig").string(),
                                                                server.Address(feed + "feed.json.sig")});
  Require(fetched.status == 0, "curl failed", fetched);
  Timed timed;
  timed.outcome = wendrake::testing::RunProcess(
      {"signify-openbsd", "-V", "-q", "-p", publicKey.string(), "-x", (into / "feed.json.sig").string(), "-m", (into / "feed.json").string()});
  Require(timed.outcome.status == 0, "signify-openbsd -V failed", timed.outcome);
  timed.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return timed;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  TempInstallation scratch;
  const fs::path site = scratch.Root() / "site";
  const wendrake::testing::SignifyKey key(scratch.Root(), "publisher");
  std::printf("Preparing the feeds...\n");
  std::fflush(stdout);
  PublishUpdates(site / "updates", key);
  PublishLargeFeed(site / "large", key);
  const LoopbackWebServer server(site, scratch.Root());
  const std::string updates = server.Address("/updates/"), large = server.Address("/large/");
  std::printf("lighttpd on %s; packages %.1f MB in %d add-ons; large feed.json %.1f MB for %d add-ons; %d runs each\n\n", server.Address("/").c_str(),
              static_cast<double>(TotalBytes(site / "updates", ".zip")) / 1e6, kAddOns,
              static_cast<double>(fs::file_size(site / "large" / "feed.json")) / 1e6, kLargeFeedAddOns, runs);

  // 1 and 4: the update, each run in an installation of its own at 1.0.
  std::vector<double> ours, plain;
  std::vector<long> peaks;
  std::unique_ptr<TempInstallation> updated;
  const fs::path downloads = scratch.Root() / "curl-downloads", unpacked = scratch.Root() / "unzipped";
  for (int run = 0; run < runs; ++run) {
    updated = InstalledAt10(updates, key.PublicKeyFile());
    const Timed update = Run({WENDRAKECTL_PATH, "--root", updated->Root().string(), "update", "--all"});
    Require(update.outcome.status == 0 && Count(update.outcome.out, ": installed\n") == kAddOns, "the update did not install every add-on", update.outcome);
    ours.push_back(update.seconds);
    peaks.push_back(update.outcome.peakRssKiB);

    fs::remove_all(downloads);
    fs::remove_all(unpacked);
    fs::create_directories(downloads);
    std::vector<std::string> curl = {"curl", "--silent", "--show-error", "--fail", "--parallel", "--parallel-max", "6"};
    for (int i = 1; i <= kAddOns; ++i) {
      const std::string file = AddOnName(i) + ".zip";
      curl.insert(curl.end(), {"-o", (downloads / file).string(), server.Address("/updates/" + file)});
    }
    const auto start = std::chrono::steady_clock::now();
    const ProcessOutcome fetched = wendrake::testing::RunProcess(curl);
    Require(fetched.status == 0, "curl failed", fetched);
    for (int i = 1; i <= kAddOns; ++i) {
      const ProcessOutcome unzip =
          wendrake::testing::RunProcess({"unzip", "-o", "-q", (downloads / (AddOnName(i) + ".zip")).string(), "-d", unpacked.string()});
      Require(unzip.status == 0, "unzip failed", unzip);
    }
    plain.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::printf("Update of %d add-ons:\n", kAddOns);
  Report("wendrakectl update --all", ours, "curl --parallel-max 6, then unzip", plain);

  // 2: the last installation again, now up to date.
  std::vector<double> unchanged, unchangedPlain;
  std::vector<long> unchangedPeaks;
  for (int run = 0; run < runs; ++run) {
    const Timed update = Run({WENDRAKECTL_PATH, "--root", updated->Root().string(), "update", "--all"});
    Require(update.outcome.status == 0 && Count(update.outcome.out, ": up to date\n") == kAddOns, "the second update found something to do",
            update.outcome);
    unchanged.push_back(update.seconds);
    unchangedPeaks.push_back(update.outcome.peakRssKiB);
    unchangedPlain.push_back(FetchAndVerify(server, "/updates/", scratch.Root() / "fetched", key.PublicKeyFile()).seconds);
  }
  std::printf("\nUpdate with nothing to update:\n");
  Report("wendrakectl update --all", unchanged, "curl feed and signature, signify -V", unchangedPlain);

  std::printf("\nPeak memory (VmHWM):\n");
  const auto medianKiB = [](std::vector<long> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  };
  std::printf("  update of %d add-ons  median %ld kB   largest %ld kB\n", kAddOns, medianKiB(peaks), *std::max_element(peaks.begin(), peaks.end()));
  std::printf("  nothing to update     median %ld kB\n", medianKiB(unchangedPeaks));
  std::printf("  growth by the downloads and installations: %ld kB (median), %ld kB (largest)\n", medianKiB(peaks) - medianKiB(unchangedPeaks),
              *std::max_element(peaks.begin(), peaks.end()) - medianKiB(unchangedPeaks));
  std::fflush(stdout);

  // 3: each run adds the large feed to an empty installation and refreshes it.
  std::vector<double> refreshes, refreshesPlain;
  std::vector<long> refreshPeaks;
  for (int run = 0; run < runs; ++run) {
    TempInstallation installation;
    const ProcessOutcome added = Ctl(installation.Root(), {"feeds", "add", large, key.PublicKeyFile().string()});
    Require(added.status == 0, "feeds add failed", added);
    const Timed refresh = Run({WENDRAKECTL_PATH, "--root", installation.Root().string(), "feeds", "refresh"});
    Require(refresh.outcome.status == 0, "feeds refresh failed", refresh.outcome);
    Require(Count(installation.ReadFile(installation.Install().ReferenceCatalogPath()), "<item ") == kLargeFeedAddOns,
            "update.xml does not offer every add-on of the large feed");
    refreshes.push_back(refresh.seconds);
    refreshPeaks.push_back(refresh.outcome.peakRssKiB);
    refreshesPlain.push_back(FetchAndVerify(server, "/large/", scratch.Root() / "fetched", key.PublicKeyFile()).seconds);
  }
  std::printf("\nRefresh of a feed of %d add-ons (update.xml written), peak memory %ld kB:\n", kLargeFeedAddOns, medianKiB(refreshPeaks));
  Report("wendrakectl feeds refresh", refreshes, "curl feed and signature, signify -V", refreshesPlain);
  return 0;
}
