// wendrakectl where something other than our file stands in a file's place: a
// FIFO, a folder, a link to a device, a dangling link or a link elsewhere. Every
// call ends, nothing is deleted through a link, and what cannot be read is refused.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "support/ProcessRun.h"
#include "support/TempInstallation.h"
#include "support/ZipBuilder.h"

namespace wendrake {
namespace {

namespace fs = std::filesystem;
using testing::ZipEntrySpec;

enum class Stand { Fifo, Folder, DeviceLink, DanglingLink, LinkElsewhere };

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
constexpr const char* kPlaces[] = {kHive, "update_info.xml", "update.xml", kPackage, kLibraries, kLutrisGame};

constexpr const char* kPatcher = "drive_c/Rift/riftpatchchinese.exe";

// An installation that is its own home, every place holding a good file.
struct Home {
  Home() {
    game = installation.MakeGameFolder();
    installation.WriteFile("update_info.xml", testing::kEmptyCatalog);
    installation.WriteFile("update.xml", testing::kEmptyCatalog);
    testing::WriteZip(root / kPackage, {ZipEntrySpec::Folder("x/"), ZipEntrySpec::File("x/RiftAddon.toc", "x")});
    for (const char* prefix : {".wine", "library/steamapps/compatdata/1/pfx", "lutris-prefix"}) {
      installation.WriteFile(fs::path(prefix) / "system.reg", "WINE REGISTRY Version 2\n");
      installation.WriteFile(fs::path(prefix) / kPatcher, "MZ");
    }
    installation.WriteFile(kLibraries, "\"libraryfolders\"\n{\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" + (root / "library").string() + "\"\n\t}\n}\n");
    installation.WriteFile(kLutrisGame, "game:\n  prefix: " + (root / "lutris-prefix").string() + "\n");
    fs::create_directories(root / "elsewhere");
  }

  // Puts the stand at the place; a link elsewhere points to the good file, moved there.
  fs::path Make(const fs::path& place, Stand stand) const {
    const fs::path elsewhere = root / "elsewhere" / place.filename();
    fs::rename(root / place, elsewhere);
    if (stand != Stand::LinkElsewhere) fs::remove(elsewhere);
    switch (stand) {
      case Stand::Fifo: EXPECT_EQ(::mkfifo((root / place).c_str(), 0600), 0); break;
      case Stand::Folder: fs::create_directory(root / place); break;
      case Stand::DeviceLink: fs::create_symlink("/dev/zero", root / place); break;
      case Stand::DanglingLink:
      case Stand::LinkElsewhere: fs::create_symlink(elsewhere, root / place); break;
    }
    return elsewhere;
  }

  // A hang ends at the deadline: a call that does not return is killed and fails.
  testing::ProcessOutcome Ctl(const std::vector<std::string>& words) const {
    std::vector<std::string> argv = {"timeout", "-s", "KILL", "10", "env", "HOME=" + root.string(), WENDRAKECTL_PATH, "--root", root.string()};
    argv.insert(argv.end(), words.begin(), words.end());
    return testing::RunProcess(argv);
  }

  std::vector<std::string> FoundGames() const {
    const auto outcome = Ctl({"find-game"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    std::vector<std::string> lines;
    std::istringstream out(outcome.out);
    for (std::string line; std::getline(out, line);) lines.push_back(fs::path(line).lexically_relative(root).string());
    std::ranges::sort(lines);
    return lines;
  }

  testing::TempInstallation installation;
  const fs::path root = installation.Root();
  fs::path game;
};

TEST(SpecialFilesCtl, EveryCallEndsAndRefusesWhatIsNoFile) {
  const std::vector<std::vector<std::string>> calls = {
      {"settings", "get", "PluginPath"}, {"settings", "set", "Skin", "2"}, {"call", "GetExistPlugin"},
      {"call", "AddPlugin", "7", "1.0", "x"}, {"call", "UnzipPlugin", "t", "x"}, {"find-game"},
  };
  for (const std::string place : kPlaces) {
    for (const auto& [stand, standName] : kStands) {
      SCOPED_TRACE(std::string(standName) + " as " + place);
      const Home home;
      const fs::path elsewhere = home.Make(place, stand);
      const bool isFile = stand == Stand::LinkElsewhere;
      const bool isThere = stand != Stand::DanglingLink && !isFile;

      for (const auto& words : calls) {
        const auto outcome = home.Ctl(words);
        EXPECT_TRUE(outcome.status == 0 || outcome.status == 1) << words[1] << " ended with " << outcome.status << ": " << outcome.err;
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
        EXPECT_EQ(fs::exists(home.game / "Interface/AddOns/x/RiftAddon.toc"), isFile);
      }
      if (place == kLibraries || place == kLutrisGame) {
        std::vector<std::string> games = {".wine/" + std::string(kPatcher)};
        if (isFile || place != kLibraries) games.push_back("library/steamapps/compatdata/1/pfx/" + std::string(kPatcher));
        if (isFile || place != kLutrisGame) games.push_back("lutris-prefix/" + std::string(kPatcher));
        std::ranges::sort(games);
        EXPECT_EQ(home.FoundGames(), games);
      }
      if (isFile) {
        EXPECT_TRUE(fs::is_regular_file(elsewhere)) << "deleted through the link";
      }
      if (stand == Stand::Fifo) {
        EXPECT_TRUE(fs::is_fifo(fs::symlink_status(home.root / place)));
      }
      if (stand == Stand::DeviceLink) {
        EXPECT_EQ(fs::read_symlink(home.root / place), "/dev/zero");
      }
    }
  }
}

}  // namespace
}  // namespace wendrake
