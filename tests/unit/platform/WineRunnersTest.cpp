// The Wine builds found in a home folder laid out as the game managers lay theirs.
#include "platform/WineRunners.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/TempInstallation.h"

namespace wendrake {
namespace {

namespace fs = std::filesystem;

// Builds a fake home inside a temporary tree. Program writes a shell script there with chosen
// permissions, and Found runs FindWineRunners on that home and a PATH list, keeping each result's
// name and command in the order returned.
class WineRunners : public ::testing::Test {
 protected:
  fs::path Home() const { return tree.Root() / "home"; }
  // Defaults to owner_all so the script is executable; tests pass narrower modes to plant a wine
  // that cannot run.
  void Program(const std::string& relative, fs::perms mode = fs::perms::owner_all) const {
    tree.WriteFile("home/" + relative, "#!/bin/sh\n");
    fs::permissions(Home() / relative, mode);
  }
  std::vector<std::pair<std::string, std::string>> Found(const std::string& pathList = "") const {
    std::vector<std::pair<std::string, std::string>> found;
    // Results are compared as an ordered vector, so the order FindWineRunners returns is part of
    // what every test checks.
    for (const WineRunner& runner : FindWineRunners(Home(), pathList)) found.emplace_back(runner.name, runner.command);
    return found;
  }
  // Expected commands are absolute paths in single quotes: Quoted("bin/wine") is the home folder
  // joined with bin/wine, wrapped in quotes.
  std::string Quoted(const std::string& relative) const { return "'" + (Home() / relative).string() + "'"; }

  testing::TempInstallation tree;
};

TEST_F(WineRunners, FindsEachGameManagersBuilds) {
  Program(".local/share/lutris/runners/wine/wine-ge-8-26-x86_64/bin/wine");
  Program(".local/share/lutris/runners/wine/lutris-7.2-x86_64/bin/wine");
  Program(".local/share/bottles/runners/soda-7.0-9/bin/wine");
  Program(".var/app/com.usebottles.bottles/data/bottles/runners/caffe-9.7/bin/wine");
  Program(".config/heroic/tools/wine/Wine-GE-Proton8-26/bin/wine");
  Program(".local/share/Steam/steamapps/common/Proton 8.0/files/bin/wine");
  Program(".local/share/Steam/compatibilitytools.d/GE-Proton9-1/files/bin/wine");
  Program("SteamLibrary/steamapps/common/Proton - Experimental/files/bin/wine");
  // This library file names SteamLibrary as an extra Steam library, which is how Proton -
  // Experimental is found outside the Steam folder.
  tree.WriteFile("home/.local/share/Steam/steamapps/libraryfolders.vdf",
                 "\"libraryfolders\"\n{\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" + (Home() / "SteamLibrary").string() + "\"\n\t}\n}\n");
  // What is no runner: a game beside Proton, a build without its wine, a wine that
  // cannot run, and Steam's usual link to its folder, which finds the same builds.
  Program(".local/share/Steam/steamapps/common/Some Game/files/bin/wine");
  Program(".local/share/bottles/runners/broken/bin/wineserver");
  Program(".config/heroic/tools/wine/unfinished/bin/wine", fs::perms::owner_read | fs::perms::owner_write);
  fs::create_directories(Home() / ".steam");
  // Through this link the same Steam folder is reachable a second time, yet expected lists each
  // Steam build once.
  fs::create_directory_symlink(Home() / ".local/share/Steam", Home() / ".steam/steam");

  // Lutris builds come in name order here, lutris-7.2 before wine-ge, although they were created
  // the other way round. Bottles' own folder precedes its Flatpak one, then Heroic, then Steam
  // libraries before compatibilitytools.d.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Lutris: lutris-7.2-x86_64", Quoted(".local/share/lutris/runners/wine/lutris-7.2-x86_64/bin/wine")},
      {"Lutris: wine-ge-8-26-x86_64", Quoted(".local/share/lutris/runners/wine/wine-ge-8-26-x86_64/bin/wine")},
      {"Bottles: soda-7.0-9", Quoted(".local/share/bottles/runners/soda-7.0-9/bin/wine")},
      {"Bottles: caffe-9.7", Quoted(".var/app/com.usebottles.bottles/data/bottles/runners/caffe-9.7/bin/wine")},
      {"Heroic: Wine-GE-Proton8-26", Quoted(".config/heroic/tools/wine/Wine-GE-Proton8-26/bin/wine")},
      {"Steam: Proton 8.0", Quoted(".local/share/Steam/steamapps/common/Proton 8.0/files/bin/wine")},
      {"Steam: Proton - Experimental", Quoted("SteamLibrary/steamapps/common/Proton - Experimental/files/bin/wine")},
      {"Steam: GE-Proton9-1", Quoted(".local/share/Steam/compatibilitytools.d/GE-Proton9-1/files/bin/wine")},
  };
  EXPECT_EQ(Found(), expected);
}

// A wine found on any PATH entry comes first, named "wine" with an empty command, which stands for
// the empty setting; the other builds follow.
TEST_F(WineRunners, WineOnPathComesFirstAsTheEmptySetting) {
  Program(".config/heroic/tools/wine/Wine-GE-Proton8-26/bin/wine");
  Program("bin/wine");
  Program("other/wine", fs::perms::owner_read);
  const std::pair<std::string, std::string> heroic = {"Heroic: Wine-GE-Proton8-26", Quoted(".config/heroic/tools/wine/Wine-GE-Proton8-26/bin/wine")};
  struct Case {
    std::string pathList;
    bool wine;
  };
  // In the second case the empty entries do not stop the search, and other/wine, readable but not
  // executable, is passed over until bin is reached. The third case has only that non-executable
  // wine, so none is found.
  const Case cases[] = {
      {"/nowhere:" + (Home() / "bin").string(), true},
      {(Home() / "other").string() + "::" + (Home() / "bin").string() + ":", true},
      {(Home() / "other").string(), false},
      {"", false},
  };
  for (const Case& c : cases) {
    auto expected = c.wine ? std::vector<std::pair<std::string, std::string>>{{"wine", ""}, heroic} : std::vector{heroic};
    EXPECT_EQ(Found(c.pathList), expected) << c.pathList;
  }
}

// A home with nothing in it and an empty PATH list yield no runners.
TEST_F(WineRunners, AnEmptyHomeHasNone) {
  EXPECT_TRUE(Found().empty());
  // Without a home folder nothing is looked for relative to where the program runs.
  Program("bin/wine");
  const fs::path here = fs::current_path();
  // From inside the home folder a relative .config/heroic path would resolve to a real build, so
  // finding only the PATH wine shows an empty home is not taken as the current folder.
  fs::current_path(Home());
  tree.WriteFile("home/.config/heroic/tools/wine/Here/bin/wine", "#!/bin/sh\n");
  fs::permissions(Home() / ".config/heroic/tools/wine/Here/bin/wine", fs::perms::owner_all);
  std::vector<std::pair<std::string, std::string>> found;
  for (const WineRunner& runner : FindWineRunners("", (Home() / "bin").string())) found.emplace_back(runner.name, runner.command);
  // The working folder is restored before the check, so later tests run from where they started.
  fs::current_path(here);
  EXPECT_EQ(found, (std::vector<std::pair<std::string, std::string>>{{"wine", ""}}));
}

}  // namespace
}  // namespace wendrake
