// wendrakectl backups: the snapshots listed, one put back, and its answers to
// words it cannot use.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "platform/AtomicFile.h"
#include "support/ProcessRun.h"
#include "support/TabSeparated.h"
#include "support/TempInstallation.h"
#include "support/ZipBuilder.h"

namespace wendrake {
namespace {

namespace fs = std::filesystem;
using testing::ZipEntrySpec;

// Fixture that gives each test a fresh temporary installation, holding an empty catalogue and a
// game folder; `addOns` is the folder whose RiftAddon.toc files the tests read to see which add-on
// version is installed.
class BackupsCtl : public ::testing::Test {
 protected:
  void SetUp() override {
    installation.WriteFile("update_info.xml", testing::kEmptyCatalog);
    addOns = installation.MakeGameFolder() / "Interface" / "AddOns";
  }
  // The program path and `--root` go in front of the caller's words, so each test names only the
  // verb and its arguments, and every call works on this test's installation.
  testing::ProcessOutcome Ctl(std::vector<std::string> words) const {
    words.insert(words.begin(), {WENDRAKECTL_PATH, "--root", installation.Root().string()});
    return testing::RunProcess(words);
  }
  // Packs a single RiftAddon.toc whose text is "folder version", such as "Alpha 1", into
  // Temp/p.zip and unzips it through the UnzipPlugin call; a second Install of the same folder
  // replaces the first one.
  void Install(const std::string& folder, const std::string& version) const {
    testing::WriteZip(installation.Root() / "Temp" / "p.zip", {ZipEntrySpec::File(folder + "/RiftAddon.toc", folder + " " + version)});
    // An ASSERT in a void helper returns from Install only; the calling test goes on to its next
    // step.
    ASSERT_EQ(Ctl({"call", "UnzipPlugin", "t", "p"}).status, 0);
  }
  // Each line of `backups list` split at its tabs.
  std::vector<std::vector<std::string>> List(std::vector<std::string> words = {}) const {
    words.insert(words.begin(), {"backups", "list"});
    const auto outcome = Ctl(words);
    // EXPECT rather than ASSERT because the helper returns a value; on a failed call the test
    // still gets whatever lines were printed.
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    return testing::TabSeparatedLines(outcome.out);
  }

  testing::TempInstallation installation;
  fs::path addOns;
};

// Replacing Alpha 1 with Alpha 2 and removing Beta are the two changes that leave snapshots, so
// the list holds exactly two lines.
TEST_F(BackupsCtl, ListsNewestFirstAndPutsOneBack) {
  Install("Alpha", "1");
  // Alpha is catalogued as pid 1719 at 1.0 before it is replaced, so its snapshot records 1.0;
  // raising the catalogue to 2.0 afterwards does not change that snapshot.
  ASSERT_EQ(Ctl({"call", "AddPlugin", "1719", "1.0", "Alpha"}).status, 0);
  Install("Alpha", "2");
  ASSERT_EQ(Ctl({"call", "SetLocalPluginVer", "1719", "2.0"}).status, 0);
  Install("Beta", "1");
  ASSERT_EQ(Ctl({"call", "RemovePlugfolder", "Beta", "0"}).status, 0);

  const auto all = List();
  ASSERT_EQ(all.size(), 2u);
  // The fields are id, folder, catalogue version and a local time with a numeric UTC offset rather
  // than a Z suffix.
  const std::regex localTime(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)");
  for (const auto& fields : all) {
    ASSERT_EQ(fields.size(), 4u);
    EXPECT_TRUE(std::regex_match(fields[3], localTime)) << fields[3];
  }
  EXPECT_EQ(all[0][1], "Beta");
  EXPECT_EQ(all[0][2], "") << "Beta had no catalogue item";
  EXPECT_EQ(all[1][1], "Alpha");
  EXPECT_EQ(all[1][2], "1.0");
  // The list is newest first: Beta's snapshot was taken last, and its id compares greater as text.
  EXPECT_GT(all[0][0], all[1][0]);
  // The folder filter ignores case, and a folder with no snapshots gives no lines with status 0.
  EXPECT_EQ(List({"alpha"}), std::vector<std::vector<std::string>>{all[1]});
  EXPECT_EQ(List({"Gamma"}), std::vector<std::vector<std::string>>{});

  const auto restored = Ctl({"backups", "restore", "Alpha", all[1][0]});
  EXPECT_EQ(restored.status, 0) << restored.err;
  EXPECT_EQ(ReadWholeFile(addOns / "Alpha" / "RiftAddon.toc"), "Alpha 1");
  // Once restored, both the toc file and the catalogue version are back at Alpha 1 and 1.0.
  EXPECT_EQ(Ctl({"call", "ComparePluginVer", "1719", "1.0"}).out, R"({"result": 0, "events": []})"
                                                                  "\n");
  // The restore snapshotted the Alpha 2 it replaced, and the restored snapshot is no longer
  // listed: Alpha still has one line, and it carries 2.0 and the id the restore printed.
  const auto alpha = List({"Alpha"});
  ASSERT_EQ(alpha.size(), 1u);
  EXPECT_EQ(restored.out, alpha[0][0] + "\n") << "the snapshot that undoes the restore";
  EXPECT_EQ(alpha[0][2], "2.0");

  // Restore also matches the folder name without regard to case, and it brings back a folder that
  // had been removed.
  ASSERT_EQ(Ctl({"backups", "restore", "beta", all[0][0]}).status, 0);
  EXPECT_EQ(ReadWholeFile(addOns / "Beta" / "RiftAddon.toc"), "Beta 1");
}

TEST_F(BackupsCtl, AnswersWhatItCannotUse) {
  Install("Alpha", "1");
  Install("Alpha", "2");
  // The only snapshot, the Alpha 1 that the second install replaced.
  const std::string id = List()[0][0];
  const std::string usage = "wendrakectl: backups takes list [FOLDER] or restore FOLDER ID\n";
  struct Case {
    std::vector<std::string> words;
    int status;
    std::string errStart;
  };
  // Status 2 is for word shapes the verb cannot parse; status 1 is for a well-formed restore that
  // names no backup, including a real id of another folder and a path that reaches out of the
  // backups.
  const Case cases[] = {
      {{"backups"}, 2, usage},
      {{"backups", "show"}, 2, usage},
      {{"backups", "list", "Alpha", "Beta"}, 2, usage},
      {{"backups", "restore", "Alpha"}, 2, usage},
      {{"backups", "restore", "Beta", id}, 1, "wendrakectl: no backup " + id + " of Beta\n"},
      {{"backups", "restore", "Alpha", "../Temp"}, 1, "wendrakectl: no backup ../Temp of Alpha\n"},
  };
  for (const Case& c : cases) {
    const auto outcome = Ctl(c.words);
    EXPECT_EQ(outcome.status, c.status) << c.words.back();
    // Only the start of stderr is compared, so further lines may follow the usage text.
    EXPECT_EQ(outcome.err.substr(0, c.errStart.size()), c.errStart) << c.words.back();
    EXPECT_EQ(outcome.out, "") << c.words.back();
  }
  // None of the refused restores touched the installed Alpha.
  EXPECT_EQ(ReadWholeFile(addOns / "Alpha" / "RiftAddon.toc"), "Alpha 2");
  // A hive holding no values names no add-on folder, so a restore with a valid id fails with
  // status 1 and asks for PluginPath.
  installation.WriteHive({});
  const auto outcome = Ctl({"backups", "restore", "Alpha", id});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "wendrakectl: the game's add-on folder is unknown; set PluginPath\n");

  // A FIFO where Backups should be: refused in words, without waiting on it.
  fs::remove_all(installation.Root() / "Backups");
  ASSERT_EQ(::mkfifo((installation.Root() / "Backups").c_str(), 0600), 0);
  // Listing and restoring both meet the FIFO and print the same message; words[1] shows which verb
  // failed.
  for (const std::vector<std::string>& words : {std::vector<std::string>{"backups", "list"}, {"backups", "restore", "Alpha", id}}) {
    const auto refused = Ctl(words);
    EXPECT_EQ(refused.status, 1) << words[1];
    EXPECT_EQ(refused.err, "wendrakectl: " + (installation.Root() / "Backups").string() + " is no folder: no backup is kept there; move it away\n")
        << words[1];
  }
}

}  // namespace
}  // namespace wendrake
