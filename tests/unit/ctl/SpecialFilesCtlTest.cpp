// wendrakectl where something other than our file stands in a file's place: a
// FIFO, a folder, a link to a device, a dangling link or a link elsewhere; and in
// the data folder's place, the same with a file for the folder. Every call ends,
// nothing is deleted or changed through a link, and what cannot be read is refused.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/ProcessRun.h"
#include "support/TempInstallation.h"
#include "support/ZipBuilder.h"

namespace wendrake {
namespace {

namespace fs = std::filesystem;
using testing::ZipEntrySpec;

// File is used only for the data folder, where a regular file is the wrong kind.
enum class Stand { Fifo, Folder, File, DeviceLink, DanglingLink, LinkElsewhere };

// File is left out here, because a regular file in a file's place is the normal case.
constexpr std::pair<Stand, const char*> kStands[] = {
    {Stand::Fifo, "a FIFO"},
    {Stand::Folder, "a folder"},
    {Stand::DeviceLink, "a link to /dev/zero"},
    {Stand::DanglingLink, "a dangling link"},
    {Stand::LinkElsewhere, "a link to the file elsewhere"},
};

constexpr const char* kHive = "registry.reg";
constexpr const char* kPackage = "Temp/x.zip";
constexpr const char* kLibraries = ".local/share/Steam/steamapps/libraryfolders.vdf";
constexpr const char* kLutrisGame = ".config/lutris/games/rift.yml";
// Paths are relative to the root, which is also HOME, so the library list and the rift.yml game
// config are the ones the calls find.
constexpr const char* kPlaces[] = {kHive, "update_info.xml", "update.xml", kPackage, kLibraries, kLutrisGame};

// The same relative path inside each of the three prefixes.
constexpr const char* kPatcher = "drive_c/Rift/riftpatchchinese.exe";

// Puts the stand at the place; a link elsewhere points to what was there, moved
// to `elsewhere`.
fs::path PutStand(const fs::path& place, const fs::path& elsewhere, Stand stand) {
  // The good file is moved aside first and, for every stand but LinkElsewhere, deleted; a dangling
  // link therefore points at a path that no longer exists. The rename needs elsewhere's parent
  // folder to exist.
  fs::rename(place, elsewhere);
  if (stand != Stand::LinkElsewhere) fs::remove_all(elsewhere);
  switch (stand) {
    case Stand::Fifo: EXPECT_EQ(::mkfifo(place.c_str(), 0600), 0); break;
    case Stand::Folder: fs::create_directory(place); break;
    case Stand::File: std::ofstream(place) << "the player's"; break;
    case Stand::DeviceLink: fs::create_symlink("/dev/zero", place); break;
    // Both cases make the same link; they differ only in whether the target was deleted above.
    case Stand::DanglingLink:
    case Stand::LinkElsewhere: fs::create_symlink(elsewhere, place); break;
  }
  return elsewhere;
}

// An installation that is its own home, every place holding a good file.
struct Home {
  // Three prefixes, each with a system.reg and the patcher: .wine under HOME, one under a library
  // named in libraryfolders.vdf, and one named by the rift.yml game config. With every place good,
  // find-game finds all three.
  Home() {
    game = installation.MakeGameFolder();
    installation.WriteFile("update_info.xml", testing::kEmptyCatalog);
    installation.WriteFile("update.xml", testing::kEmptyCatalog);
    testing::WriteZip(root / kPackage, {ZipEntrySpec::Folder("x/"), ZipEntrySpec::File("x/RiftAddon.toc", "x")});
    for (const char* prefix : {".wine", "library/steamapps/compatdata/1/pfx", "lutris-prefix"}) {
      installation.WriteFile(fs::path(prefix) / "system.reg", "WINE REGISTRY Version 2\n");
      installation.WriteFile(fs::path(prefix) / kPatcher, "MZ");
    }
    // The library list has one entry, "1", whose path is root/library, so its compatdata/1/pfx is
    // one of the prefixes.
    installation.WriteFile(kLibraries, "\"libraryfolders\"\n{\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" + (root / "library").string() + "\"\n\t}\n}\n");
    installation.WriteFile(kLutrisGame, "game:\n  prefix: " + (root / "lutris-prefix").string() + "\n");
    fs::create_directories(root / "elsewhere");
  }

  // Only the file name is kept for elsewhere, so places in subfolders all move into the one
  // elsewhere folder; the six names differ.
  fs::path Make(const fs::path& place, Stand stand) const { return PutStand(root / place, root / "elsewhere" / place.filename(), stand); }

  // A hang ends at the deadline: a call that does not return is killed and fails.
  testing::ProcessOutcome Ctl(const std::vector<std::string>& words) const {
    // timeout sends KILL after 10 seconds, and a killed call then ends with a status other than 0
    // or 1.
    std::vector<std::string> argv = {"timeout", "-s", "KILL", "10", "env", "HOME=" + root.string(), WENDRAKECTL_PATH, "--root", root.string()};
    argv.insert(argv.end(), words.begin(), words.end());
    return testing::RunProcess(argv);
  }

  std::vector<std::string> FoundGames() const {
    const auto outcome = Ctl({"find-game"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    std::vector<std::string> lines;
    std::istringstream out(outcome.out);
    // Paths are made relative to the root so that expected lists need not name the temporary
    // folder, and they are sorted because the test does not fix the output order.
    for (std::string line; std::getline(out, line);) lines.push_back(fs::path(line).lexically_relative(root).string());
    std::ranges::sort(lines);
    return lines;
  }

  testing::TempInstallation installation;
  const fs::path root = installation.Root();
  fs::path game;
};

// The calls read and write the hive, read and change the catalogue, install the package, and
// search for the game.
const std::vector<std::vector<std::string>> kCalls = {
    {"settings", "get", "PluginPath"},      {"settings", "set", "Skin", "2"},  {"call", "GetExistPlugin"},
    {"call", "AddPlugin", "7", "1.0", "x"}, {"call", "UnzipPlugin", "t", "x"}, {"find-game"},
};

std::string Joined(const std::vector<std::string>& words) {
  std::string text;
  for (const auto& word : words) text += (text.empty() ? "" : " ") + word;
  return text;
}

TEST(SpecialFilesCtl, EveryCallEndsAndRefusesWhatIsNoFile) {
  // Every place is paired with every stand, each in a fresh Home, so no stand outlives its round.
  for (const std::string place : kPlaces) {
    for (const auto& [stand, standName] : kStands) {
      SCOPED_TRACE(std::string(standName) + " as " + place);
      const Home home;
      const fs::path elsewhere = home.Make(place, stand);
      // Only LinkElsewhere still leads to a regular file; isThere means something exists at the
      // place but is no file: a FIFO, a folder, or the device link.
      const bool isFile = stand == Stand::LinkElsewhere;
      const bool isThere = stand != Stand::DanglingLink && !isFile;

      for (const auto& words : kCalls) {
        const auto outcome = home.Ctl(words);
        // Status 2, a crash, or the kill after the timeout all fail this check.
        EXPECT_TRUE(outcome.status == 0 || outcome.status == 1) << Joined(words) << " ended with " << outcome.status << ": " << outcome.err;
      }
      if (place == kHive && isThere) {
        const auto outcome = home.Ctl({"settings", "get", "PluginPath"});
        EXPECT_EQ(outcome.status, 1);
        EXPECT_NE(outcome.err.find((home.root / kHive).string() + " is not a regular file"), std::string::npos) << outcome.err;
      }
      if (place == kPackage) {
        // Installed from the link's target, when it is one; the link then went with
        // the package, and a second call finds none.
        const auto outcome = home.Ctl({"call", "UnzipPlugin", "t", "x"});
        EXPECT_EQ(outcome.out, "{\"result\": -2, \"events\": [{\"msgbox\": \"1004\"}]}\n");
        // kCalls already ran UnzipPlugin once, so this second call finds no package; the add-on
        // exists only when the link led to a real zip.
        EXPECT_EQ(fs::exists(home.game / "Interface/AddOns/x/RiftAddon.toc"), isFile);
      }
      // .wine is always found. The library's prefix is found only when libraryfolders.vdf is
      // readable, and the Lutris prefix only when rift.yml is; a FIFO as the library list, for
      // example, leaves .wine and lutris-prefix.
      if (place == kLibraries || place == kLutrisGame) {
        std::vector<std::string> games = {".wine/" + std::string(kPatcher)};
        if (isFile || place != kLibraries) games.push_back("library/steamapps/compatdata/1/pfx/" + std::string(kPatcher));
        if (isFile || place != kLutrisGame) games.push_back("lutris-prefix/" + std::string(kPatcher));
        std::ranges::sort(games);
        EXPECT_EQ(home.FoundGames(), games);
      }
      // The moved file is still a regular file, so no call deleted it through the link.
      if (isFile) {
        EXPECT_TRUE(fs::is_regular_file(elsewhere)) << "deleted through the link";
      }
      // The stand itself is left in place: the FIFO is still a FIFO, and the device link still
      // points at /dev/zero.
      if (stand == Stand::Fifo) {
        EXPECT_TRUE(fs::is_fifo(fs::symlink_status(home.root / place)));
      }
      if (stand == Stand::DeviceLink) {
        EXPECT_EQ(fs::read_symlink(home.root / place), "/dev/zero");
      }
    }
  }
}

// A system-wide installation: wendrakectl in a tree nobody may write, its data in
// the user's data folder, which the first call makes.
class SystemWide {
 public:
  // Mode 0555 on program leaves the copied tree unwritable, so the data has to go to the data
  // folder.
  SystemWide() {
    fs::create_directories(program / "bin");
    // The tree is found from the running program, which a link would not move.
    fs::copy_file(WENDRAKECTL_PATH, program / "bin/wendrakectl");
    fs::permissions(program, fs::perms(0555));
  }

  testing::ProcessOutcome Ctl(const std::vector<std::string>& words) const {
    // XDG_DATA_HOME puts the data folder at root/data/wendrake, which is `folder`.
    std::vector<std::string> argv = {"timeout", "-s", "KILL", "10", "env", "HOME=" + root.string(), "XDG_DATA_HOME=" + dataHome.string()};
    argv.push_back((program / "bin/wendrakectl").string());
    argv.insert(argv.end(), words.begin(), words.end());
    return testing::RunProcess(argv);
  }

  testing::TempInstallation installation;
  const fs::path root = installation.Root();
  const fs::path program = root / "program";
  const fs::path dataHome = root / "data";
  const fs::path folder = dataHome / "wendrake";
};

// Folder is left out here, because a folder is the normal case for the data folder.
constexpr std::pair<Stand, const char*> kDataFolderStands[] = {
    {Stand::Fifo, "a FIFO"},
    {Stand::File, "a file"},
    {Stand::DeviceLink, "a link to /dev/zero"},
    {Stand::DanglingLink, "a dangling link"},
    {Stand::LinkElsewhere, "a link to the folder elsewhere"},
};

TEST(SpecialFilesCtl, EveryCallEndsAndRefusesADataFolderThatIsNoFolder) {
  // backups list and feeds list are added because they too keep their files in the data folder.
  std::vector<std::vector<std::string>> calls = kCalls;
  calls.push_back({"backups", "list"});
  calls.push_back({"feeds", "list"});
  const SystemWide tree;
  const fs::path& folder = tree.folder;
  for (const auto& [stand, standName] : kDataFolderStands) {
    SCOPED_TRACE(std::string(standName) + " as the data folder");
    // Each round clears the data home and elsewhere, then a first call makes the data folder and
    // its registry.reg again before the stand replaces it.
    fs::remove_all(tree.root / "elsewhere");
    fs::remove_all(tree.dataHome);
    ASSERT_EQ(tree.Ctl({"settings", "get", "Home"}).status, 0);
    ASSERT_TRUE(fs::exists(folder / "registry.reg"));
    const fs::path elsewhere = PutStand(folder, tree.root / "elsewhere", stand);
    const bool isFolder = stand == Stand::LinkElsewhere;
    // The player's own choice, which no call may change through the link.
    if (isFolder) fs::permissions(elsewhere, fs::perms(0750));

    for (const auto& words : calls) {
      SCOPED_TRACE(Joined(words));
      const auto outcome = tree.Ctl(words);
      // Through a link to the real folder, calls may work or fail. Any other stand makes every
      // call fail with status 1 and the same data-folder message.
      if (isFolder) {
        EXPECT_TRUE(outcome.status == 0 || outcome.status == 1) << "ended with " << outcome.status << ": " << outcome.err;
      } else {
        EXPECT_EQ(outcome.status, 1) << outcome.err;
        EXPECT_NE(outcome.err.find("the data folder " + folder.string() + " is no folder: nothing could be kept"), std::string::npos) << outcome.err;
      }
    }
    // After all the calls, the stand is as it was put.
    switch (stand) {
      case Stand::Fifo: EXPECT_TRUE(fs::is_fifo(fs::symlink_status(folder))); break;
      case Stand::File: EXPECT_EQ(tree.installation.ReadFile(folder), "the player's"); break;
      case Stand::DeviceLink: EXPECT_EQ(fs::read_symlink(folder), "/dev/zero"); break;
      case Stand::DanglingLink:
        EXPECT_EQ(fs::read_symlink(folder), elsewhere);
        EXPECT_FALSE(fs::exists(elsewhere)) << "made through the link";
        break;
      case Stand::LinkElsewhere:
        EXPECT_EQ(fs::read_symlink(folder), elsewhere);
        EXPECT_TRUE(fs::is_regular_file(elsewhere / "registry.reg")) << "deleted through the link";
        EXPECT_EQ(fs::status(elsewhere).permissions(), fs::perms(0750));
        break;
      // Folder is not among kDataFolderStands; this case only completes the switch.
      case Stand::Folder: break;
    }
  }
}

}  // namespace
}  // namespace wendrake
