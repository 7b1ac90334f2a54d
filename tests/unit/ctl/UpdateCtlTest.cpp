// wendrakectl update: what a feed offers is downloaded, verified and installed as
// a page installs it; what fails verification or would go backwards changes
// nothing; a kill at any moment leaves no unverified package.
#include <gtest/gtest.h>

#include <glib.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <functional>
#include <map>
#include <sstream>
#include <utility>
#include <string>
#include <vector>

#include "addons/CatalogDocument.h"
#include "addons/InstalledSeq.h"
#include "ctl/CtlCommand.h"
#include "support/ProcessRun.h"
#include "support/RunUntil.h"
#include "support/SignifyKey.h"
#include "support/TempInstallation.h"
#include "support/TransferTestServer.h"
#include "support/ZipBuilder.h"

namespace wendrake {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Alpha 1.0 installed and catalogued (pid 1); a feed in a folder offers Alpha 1.1
// and the new Beta 0.3 (pid 2).
class UpdateCtl : public ::testing::Test {
 public:
  // Points the hive's PluginPath at the game folder with a trailing slash. It installs Alpha 1.0
  // switched on and catalogues it as pid 1 with CRLF line endings. It then builds and signs a feed
  // for Alpha 1.1 and Beta 0.3 and registers that feed with the publisher's public key.
  UpdateCtl() {
    installation.WriteHive({{"PluginPath", game.string() + "/"}});
    installation.WriteFile(addOns / "Alpha" / "RiftAddon.toc", "## Version: 1.0\n");
    installation.WriteFile(addOns / "Alpha" / "main.lua", "-- one");
    installation.WriteFile("update_info.xml",
                           "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<Wendrake>\r\n    <plugin>\r\n"
                           "        <item pid=\"1\" ver=\"1.0\" PlugName=\"Alpha\" />\r\n    </plugin>\r\n</Wendrake>\r\n");
    fs::create_directories(publisher);
    Package("Alpha", "1.1", "-- two");
    Package("Beta", "0.3", "-- beta");
    Publish();
    EXPECT_EQ(Ctl({"feeds", "add", FeedAddress(), key.PublicKeyFile().string()}).status, 0);
  }

  // Packages ship their manifest as RiftAddon.txt, although Alpha is installed as .toc. versions
  // records what Publish will list.
  void Package(const std::string& folder, const std::string& version, const std::string& code) {
    testing::WriteZip(publisher / (folder + ".zip"), {testing::ZipEntrySpec::File(folder + "/RiftAddon.txt", "## Version: " + version + "\n"),
                                                      testing::ZipEntrySpec::File(folder + "/main.lua", code)});
    versions[folder] = version;
  }
  // addons.json from the packages, then feed build and signify, as a publisher does.
  void Publish(std::vector<std::string> buildExtra = {}) {
    Json list = {{"feed", "test"}, {"addons", Json::array()}};
    // Pids follow the std::map order of folder names, so Alpha gets "1" and Beta "2", matching the
    // catalogue's pid 1 for Alpha. A folder sorting before Alpha would shift every pid.
    int pid = 0;
    for (const auto& [folder, version] : versions)
      list["addons"].push_back({{"pid", std::to_string(++pid)}, {"name", folder}, {"folder", folder}, {"version", version}, {"file", folder + ".zip"}});
    installation.WriteFile(publisher / "addons.json", list.dump());
    std::vector<std::string> build = {WENDRAKECTL_PATH, "feed", "build", publisher.string()};
    // Extra words go after the folder, so a test can pass options such as --expires DAYS.
    build.insert(build.end(), buildExtra.begin(), buildExtra.end());
    const auto built = testing::RunProcess(build);
    ASSERT_EQ(built.status, 0) << built.err;
    // Signing comes after the build because the signature covers the feed.json that the build just
    // wrote.
    key.SignFile(publisher / "feed.json");
  }
  // Ends in a slash, the normalised folder form that FeedAddressTest expects.
  std::string FeedAddress() const { return "file://" + publisher.string() + "/"; }

  testing::ProcessOutcome Ctl(std::vector<std::string> words) const {
    words.insert(words.begin(), {WENDRAKECTL_PATH, "--root", installation.Root().string()});
    return testing::RunProcess(words);
  }
  CatalogDocument Catalogue() const { return CatalogDocument::Parse(installation.ReadFile("update_info.xml")).value(); }
  std::string Code(const std::string& folder) const { return installation.ReadFile(addOns / folder / "main.lua"); }
  // The error_code overload turns a missing Temp folder into an empty list rather than an
  // exception. As a result, "no Temp" and "empty Temp" compare equal.
  std::vector<std::string> TempEntries() const {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(installation.Root() / "Temp", error)) names.push_back(entry.path().filename().string());
    return names;
  }
  // One line of "backups list" output per snapshot; the count is the number of newlines.
  int Snapshots() const {
    const auto listed = Ctl({"backups", "list"});
    return static_cast<int>(std::count(listed.out.begin(), listed.out.end(), '\n'));
  }

  // Declared before the paths and key, which call installation.Root() in their initialisers.
  // Members initialise in declaration order, so moving this below them would use it before it is
  // constructed.
  testing::TempInstallation installation;
  fs::path game = installation.Root() / "game";
  fs::path addOns = game / "Interface" / "AddOns";
  fs::path publisher = installation.Root() / "publisher";
  testing::SignifyKey key{installation.Root(), "publisher"};
  std::map<std::string, std::string> versions;
};

// The dry run reports but leaves main.lua as "-- one". The real run installs the update, takes
// exactly one snapshot and empties Temp. The second run finds nothing newer and adds no snapshot.
TEST_F(UpdateCtl, UpdatesWhatIsNewerKeepsTheEarlierVersionAndThenHasNothingToDo) {
  const auto dry = Ctl({"update", "--dry-run", "--all"});
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(dry.out, "Alpha 1.0 -> 1.1: would be installed\n");
  EXPECT_EQ(Code("Alpha"), "-- one");

  const auto updated = Ctl({"update", "--all"});
  EXPECT_EQ(updated.status, 0) << updated.out << updated.err;
  EXPECT_NE(updated.out.find("Alpha 1.0 -> 1.1: installed\n"), std::string::npos) << updated.out;
  EXPECT_EQ(Code("Alpha"), "-- two");
  // The package's manifest under the name the switched-off add-on had.
  EXPECT_EQ(installation.ReadFile(addOns / "Alpha" / "RiftAddon.toc"), "## Version: 1.1\n");
  EXPECT_FALSE(fs::exists(addOns / "Alpha" / "RiftAddon.txt"));
  const CatalogDocument catalogue = Catalogue();
  EXPECT_EQ(catalogue.VersionOf("1"), "1.1");
  // The catalogue now holds sequence 1 for pid 1, which a restore later removes.
  EXPECT_EQ(SeqOf(catalogue, "1"), 1);
  EXPECT_FALSE(catalogue.HasPid("2")) << "--all updates installed add-ons only";
  EXPECT_EQ(Snapshots(), 1);
  EXPECT_EQ(TempEntries(), std::vector<std::string>{});

  const auto again = Ctl({"update", "--all"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, "Alpha 1.1: up to date\n");
  EXPECT_EQ(Snapshots(), 1);
}

TEST_F(UpdateCtl, InstallsANewAddOnByPidAndSaysWhatNoFeedOffers) {
  // Pid 77 is in no feed. Beta is still installed, but the whole run exits 1.
  const auto installed = Ctl({"update", "2", "77"});
  EXPECT_EQ(installed.status, 1) << "an add-on no feed offers is a failure";
  EXPECT_NE(installed.out.find("Beta 0.3 (new): installed\n"), std::string::npos) << installed.out;
  EXPECT_NE(installed.out.find("add-on 77: not updated: no feed offers add-on 77\n"), std::string::npos) << installed.out;
  EXPECT_EQ(Code("Beta"), "-- beta");
  EXPECT_EQ(Catalogue().VersionOf("2"), "0.3");
  EXPECT_EQ(Code("Alpha"), "-- one") << "only the pids named";

  // Each of these is a usage error with status 2: no selection, --all together with a pid, and
  // --now. words.back() names the failing case.
  for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{{"update"}, {"update", "--all", "1"}, {"update", "--now"}})
    EXPECT_EQ(Ctl(words).status, 2) << words.back();
}

TEST_F(UpdateCtl, AnUpdateAfterARestoreDownloadsTheReleaseAgain) {
  ASSERT_EQ(Ctl({"update", "--all"}).status, 0);
  const auto listed = Ctl({"backups", "list", "Alpha"});
  // The snapshot id is the first tab-separated field of the list's first line.
  const std::string id = listed.out.substr(0, listed.out.find('\t'));
  ASSERT_EQ(Ctl({"backups", "restore", "Alpha", id}).status, 0) << listed.out;
  EXPECT_EQ(Code("Alpha"), "-- one");
  // With no sequence left for pid 1, the next update cannot treat 1.1 as installed and must fetch
  // it again.
  EXPECT_EQ(SeqOf(Catalogue(), "1"), std::nullopt) << "the release put back is not the feed's";

  const auto updated = Ctl({"update", "1"});
  EXPECT_EQ(updated.status, 0) << updated.out << updated.err;
  EXPECT_EQ(Code("Alpha"), "-- two");
  EXPECT_EQ(SeqOf(Catalogue(), "1"), 1);
}

// What a terminal shows once the update is done: the bars, drawn and erased in
// place, leave the event lines only.
std::vector<std::string> ScreenAfter(const std::string& output) {
  // Replays what a terminal would show. The erase sequence (ANSI cursor to the previous line, then
  // clear line) drops the last completed line, and a newline completes the pending one. Text after
  // the final newline is never kept. Example: "bar\n\x1b[1F\x1b[2KAlpha: installed\n" yields just
  // {"Alpha: installed"}.
  std::vector<std::string> lines;
  const std::string erase = "\x1b[1F\x1b[2K";
  std::string line;
  for (std::size_t i = 0; i < output.size();) {
    if (output.compare(i, erase.size(), erase) == 0) {
      if (!lines.empty()) lines.pop_back();
      i += erase.size();
    } else if (output[i] == '\n') {
      lines.push_back(std::exchange(line, {}));
      ++i;
    } else {
      line += output[i++];
    }
  }
  return lines;
}

TEST_F(UpdateCtl, OnATerminalDrawsABarPerAddOnAndOneForAllThenLeavesTheEventLines) {
  std::ostringstream out, err;
  // Runs in process with the final argument true; the test expects bar drawing in the output from
  // that.
  const int status = RunWendrakeCtl({"--root", installation.Root().string(), "update", "1", "2"}, out, err, true);
  EXPECT_EQ(status, 0) << err.str();
  // Names are padded to a fixed column before each bar, and the dots are the unfilled part.
  EXPECT_NE(out.str().find("Alpha                [.............."), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("all                  ["), std::string::npos) << out.str();
  std::vector<std::string> screen = ScreenAfter(out.str());
  std::ranges::sort(screen);  // in the order the downloads ended
  // Sorting makes the comparison independent of which download ended first.
  EXPECT_EQ(screen, (std::vector<std::string>{"Alpha 1.0 -> 1.1: installed", "Beta 0.3 (new): installed"}));
}

// Each refusal: exit 1, the add-on, its catalogue item and Temp as they were.
TEST_F(UpdateCtl, RefusesWhatFailsVerificationOrGoesBackwardsAndChangesNothing) {
  // Each case tampers with the package or the catalogue after publishing, then expects its message
  // in the output.
  struct Case {
    std::string what;
    std::function<void(UpdateCtl&)> arrange;
    std::string says;
  };
  const std::vector<Case> cases = {
      {"a package altered after signing",
       [](UpdateCtl& t) {
         testing::WriteZip(t.publisher / "Alpha.zip", {testing::ZipEntrySpec::File("Alpha/RiftAddon.txt", "## Version: 1.1\n"),
                                                       testing::ZipEntrySpec::File("Alpha/main.lua", "-- owt")});
       },
       "not the one the feed signed"},
      {"a package cut short",
       [](UpdateCtl& t) {
         const std::string bytes = t.installation.ReadFile(t.publisher / "Alpha.zip");
         t.installation.WriteFile(t.publisher / "Alpha.zip", bytes.substr(0, bytes.size() / 2));
       },
       "ended early"},
      {"a package grown",
       [](UpdateCtl& t) { t.installation.WriteFile(t.publisher / "Alpha.zip", t.installation.ReadFile(t.publisher / "Alpha.zip") + "x"); },
       "larger than declared"},
      {"an offer older than the installed release",
       [](UpdateCtl& t) {
         CatalogDocument catalogue = t.Catalogue();
         // Raising the installed sequence to 5 makes the feed's offer count as older, even though
         // version 1.1 is newer.
         catalogue.SetVersionedAttributeOf("1", kSeqAttribute, std::string("5"));
         t.installation.WriteFile("update_info.xml", catalogue.Serialize());
       },
       "older than the installed release"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Refreshing before arrange means the stored feed describes the package as it was signed.
    ASSERT_EQ(Ctl({"feeds", "refresh"}).status, 0);
    const std::string catalogueBefore = installation.ReadFile("update_info.xml");
    const std::string package = installation.ReadFile(publisher / "Alpha.zip");
    c.arrange(*this);
    // Read after arrange, so the sequence case is compared against its own edited catalogue.
    const std::string catalogue = installation.ReadFile("update_info.xml");
    const auto refused = Ctl({"update", "--all"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.out.find(c.says), std::string::npos) << refused.out;
    EXPECT_EQ(Code("Alpha"), "-- one");
    EXPECT_EQ(installation.ReadFile("update_info.xml"), catalogue);
    EXPECT_EQ(TempEntries(), std::vector<std::string>{});
    // Puts both back so each case starts from the original package and catalogue.
    installation.WriteFile(publisher / "Alpha.zip", package);
    installation.WriteFile("update_info.xml", catalogueBefore);
  }
}

TEST_F(UpdateCtl, OffersNothingFromAnExpiredFeed) {
  ASSERT_EQ(Ctl({"feeds", "refresh"}).status, 0);
  // The feed as it stands when its publisher has let it expire.
  Json expired = Json::parse(installation.ReadFile("feeds.json"));
  ASSERT_EQ(expired["feeds"].size(), 1u);
  // Edits the stored copy of the feed. Moving the publisher folder away then stops any fetch from
  // replacing that copy.
  expired["feeds"][0]["expires"] = "2020-01-01T00:00:00Z";
  installation.WriteFile("feeds.json", expired.dump());
  // A feed that cannot be fetched leaves the earlier offers and the trust as they were.
  fs::rename(publisher, installation.Root() / "gone");

  const auto refused = Ctl({"update", "--all"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.out.find("Alpha: not updated: " + FeedAddress() + " expired at 2020-01-01T00:00:00Z"), std::string::npos) << refused.out;
  EXPECT_EQ(Code("Alpha"), "-- one");
  EXPECT_EQ(TempEntries(), std::vector<std::string>{});
}

// Killed while packages trickle in, while they are verified or installed: never a
// package under its own name that is not the feed's, never an add-on half there.
TEST_F(UpdateCtl, AKillAtAnyMomentLeavesNoUnverifiedPackage) {
  // Serves the feed over HTTP and trickles Alpha.zip, so a kill can land in the middle of the
  // download.
  testing::TransferTestServer server;
  const std::string alpha = installation.ReadFile(publisher / "Alpha.zip");
  server.Serve("/feed/feed.json", {{.body = installation.ReadFile(publisher / "feed.json")}});
  server.Serve("/feed/feed.json.sig", {{.body = installation.ReadFile(publisher / "feed.json.sig")}});
  server.Serve("/feed/Alpha.zip", {{.kind = testing::Reply::Kind::Trickle, .body = alpha}});
  ASSERT_EQ(Ctl({"feeds", "remove", FeedAddress()}).status, 0);
  ASSERT_EQ(Ctl({"feeds", "add", server.Address("/feed/"), key.PublicKeyFile().string()}).status, 0);

  const std::string wendrakectl = WENDRAKECTL_PATH, root = installation.Root().string();
  // Kills at 0, 100 ms and so on up to 1100 ms, one per round. The loop stops early once Alpha is
  // installed.
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    const char* argv[] = {wendrakectl.c_str(), "--root", root.c_str(), "update", "--all", nullptr};
    GPid child = 0;
    // G_SPAWN_DO_NOT_REAP_CHILD keeps the child around for the waitpid below. Both outputs go to
    // /dev/null.
    ASSERT_TRUE(g_spawn_async(nullptr, const_cast<char**>(argv), nullptr,
                              static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL), nullptr,
                              nullptr, &child, nullptr));
    // Spread over the whole run: the trickle takes most of a second per package.
    const gint64 killAt = g_get_monotonic_time() + round * 100 * 1000;
    testing::RunUntil([&] { return g_get_monotonic_time() >= killAt; });
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    g_spawn_close_pid(child);

    const fs::path package = installation.Root() / "Temp" / "Alpha.zip";
    // A package left in Temp is allowed, but only with the feed's exact bytes.
    if (fs::exists(package)) EXPECT_EQ(installation.ReadFile(package), alpha);
    const std::string code = Code("Alpha");
    EXPECT_TRUE(code == "-- one" || code == "-- two") << code;
    // Once the new release is in, later rounds would only test a finished update.
    if (code == "-- two") break;
  }
  // The next run clears what the kills left, and finishes the update.
  const char* argv[] = {wendrakectl.c_str(), "--root", root.c_str(), "update", "--all", nullptr};
  GPid child = 0;
  ASSERT_TRUE(g_spawn_async(nullptr, const_cast<char**>(argv), nullptr, static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL), nullptr, nullptr, &child,
                            nullptr));
  int exit = -1;
  // The watch stores the raw wait status. -1 means "not yet", and RunUntil polls for a change with
  // a limit of 60.
  g_child_watch_add(child, [](GPid, gint status, gpointer data) { *static_cast<int*>(data) = status; }, &exit);
  ASSERT_TRUE(testing::RunUntil([&] { return exit != -1; }, 60));
  // True only for a normal exit with status 0.
  EXPECT_TRUE(g_spawn_check_wait_status(exit, nullptr));
  EXPECT_EQ(Code("Alpha"), "-- two");
  EXPECT_EQ(TempEntries(), std::vector<std::string>{});
}

}  // namespace
}  // namespace wendrake
