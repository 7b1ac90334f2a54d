// The user's data folder of a system-wide installation: made from the shipped
// defaults on the first start, never overwritten after.
#include "commands/DataFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "commands/SettingsStore.h"
#include "core/Text.h"
#include "support/TempInstallation.h"

namespace wendrake {
namespace {

namespace fs = std::filesystem;

// The shipped defaults in registry-file form, holding Skin and Version. The upgrade test writes a
// copy that differs only in Version.
constexpr std::string_view kDefaultHive =
    "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Wendrake]\r\n\"Skin\"=\"1\"\r\n\"Version\"=\"0.1.0\"\r\n";

class DataFolder : public ::testing::Test {
 protected:
  // Three defaults are written under program/defaults: the settings hive, an empty catalogue, and
  // a reference catalogue with one item.
  void SetUp() override {
    tree.WriteFile("program/defaults/registry.reg", kDefaultHive);
    tree.WriteFile("program/defaults/update_info.xml", testing::kEmptyCatalog);
    tree.WriteFile("program/defaults/update.xml", "<Wendrake><plugin><item pid=\"1\" ver=\"2\" PlugName=\"A\" /></plugin></Wendrake>");
  }
  // The value is read through the settings key of the split installation. An absent value gives an
  // empty optional.
  std::optional<std::u16string> Setting(std::u16string_view name) const { return OpenSettingsKey(apart).QueryValue(name); }

  testing::TempInstallation tree;
  // Members are built in declaration order, so tree already has its root when this installation is
  // built from it. Data is kept under home, apart from the program folder.
  const Installation apart{tree.Root() / "program", tree.Root() / "home/.local/share/wendrake"};
};

TEST_F(DataFolder, TheFirstStartMakesItFromTheDefaultsWithHomeThere) {
  ASSERT_EQ(PrepareDataFolder(apart), DataFolderProblem::kNone);
  EXPECT_EQ(apart.HivePath(), apart.DataFolder() / "registry.reg");
  EXPECT_EQ(apart.CatalogPath(), apart.DataFolder() / "update_info.xml");
  EXPECT_EQ(apart.ReferenceCatalogPath(), apart.DataFolder() / "update.xml");
  EXPECT_TRUE(fs::is_directory(apart.TempFolder()));
  EXPECT_EQ(Setting(u"Home"), ToUtf16(apart.DataFolder().string()));
  EXPECT_EQ(Setting(u"Skin"), u"1");
  EXPECT_EQ(Setting(u"Version"), u"0.1.0");
  EXPECT_EQ(tree.ReadFile(apart.CatalogPath()), testing::kEmptyCatalog);
  EXPECT_EQ(tree.ReadFile(apart.ReferenceCatalogPath()), tree.ReadFile("program/defaults/update.xml"));
  // Masking with perms::all compares only the permission bits. A data folder the program makes
  // itself must be owner-only, 0700.
  EXPECT_EQ(fs::status(apart.DataFolder()).permissions() & fs::perms::all, fs::perms::owner_all);
  // The program's own tree is left as it was.
  EXPECT_FALSE(fs::exists(tree.Root() / "program/registry.reg"));
  EXPECT_FALSE(fs::exists(tree.Root() / "program/Temp"));
}

// The page shows the version from the settings: after an upgrade, the new package's.
TEST_F(DataFolder, AnUpgradedProgramBringsItsVersionAndKeepsTheRest) {
  ASSERT_EQ(PrepareDataFolder(apart), DataFolderProblem::kNone);
  // The player's Skin is set to 3 before the new default arrives with Version 0.2.0 and Skin 1.
  // After the second start Version follows the default, while Skin stays 3.
  ASSERT_TRUE(OpenSettingsKey(apart).SetValue(u"Skin", u"3"));
  tree.WriteFile(
      "program/defaults/registry.reg",
      "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Wendrake]\r\n\"Skin\"=\"1\"\r\n\"Version\"=\"0.2.0\"\r\n");
  ASSERT_EQ(PrepareDataFolder(apart), DataFolderProblem::kNone);
  EXPECT_EQ(Setting(u"Version"), u"0.2.0");
  EXPECT_EQ(Setting(u"Skin"), u"3");
}

TEST_F(DataFolder, LaterStartsKeepWhatThePlayerHasAndAddWhatIsMissing) {
  ASSERT_EQ(PrepareDataFolder(apart), DataFolderProblem::kNone);
  ASSERT_TRUE(OpenSettingsKey(apart).SetValue(u"Skin", u"3"));
  // The catalogue is replaced and the reference deleted. The next start must keep the catalogue
  // byte for byte and bring the reference back from the defaults.
  tree.WriteFile(apart.CatalogPath(), "<Wendrake><plugin><item pid=\"7\" ver=\"1\" PlugName=\"Mine\" /></plugin></Wendrake>");
  fs::remove(apart.ReferenceCatalogPath());
  const std::string catalogue = tree.ReadFile(apart.CatalogPath());
  ASSERT_EQ(PrepareDataFolder(apart), DataFolderProblem::kNone);
  EXPECT_EQ(Setting(u"Skin"), u"3");
  EXPECT_EQ(tree.ReadFile(apart.CatalogPath()), catalogue);
  EXPECT_TRUE(fs::exists(apart.ReferenceCatalogPath()));
  // No temporary file is left beside them.
  for (const auto& entry : fs::directory_iterator(apart.DataFolder()))
    EXPECT_EQ(entry.path().filename().string().find(".new-"), std::string::npos) << entry.path();
}

// Without a default reference catalogue nothing is copied for it, and the start still reports no
// problem.
TEST_F(DataFolder, NothingIsMadeWithoutADefaultOrForATreeThatKeepsItsData) {
  fs::remove(tree.Root() / "program/defaults/update.xml");
  ASSERT_EQ(PrepareDataFolder(apart), DataFolderProblem::kNone);
  EXPECT_FALSE(fs::exists(apart.ReferenceCatalogPath()));

  // An installation built from one path keeps its data in the program tree: no hive is made, and
  // its path stays beside the program.
  const Installation portable(tree.Root() / "program");
  EXPECT_FALSE(portable.KeepsDataApart());
  ASSERT_EQ(PrepareDataFolder(portable), DataFolderProblem::kNone);
  EXPECT_FALSE(fs::exists(portable.HivePath()));
  EXPECT_EQ(portable.HivePath(), tree.Root() / "program/registry.reg");
}

// What the player put where the data folder goes keeps its mode: the program
// makes private only what it makes itself, and says when nothing can be kept.
TEST_F(DataFolder, WhatWasThereKeepsItsModeAndAFolderThatCannotKeepDataIsReported) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& place, const fs::path& elsewhere)> make;
    DataFolderProblem expected;
  };
  // This returns a maker that creates the folder and then sets the given mode on it.
  const auto folderWithMode = [](fs::perms mode) {
    return [mode](const fs::path& place, const fs::path&) {
      fs::create_directories(place);
      fs::permissions(place, mode);
    };
  };
  // A link to a 0755 folder and a 0750 folder are both accepted and keep their modes. A file and a
  // dangling link give kNotAFolder, and a 0555 folder gives kNotWritable.
  const Case cases[] = {
      {"a link to a folder elsewhere",
       [](const fs::path& place, const fs::path& elsewhere) {
         fs::create_directories(elsewhere);
         fs::permissions(elsewhere, fs::perms(0755));
         fs::create_directory_symlink(elsewhere, place);
       },
       DataFolderProblem::kNone},
      {"a folder shared with the group", folderWithMode(fs::perms(0750)), DataFolderProblem::kNone},
      {"a file", [](const fs::path& place, const fs::path&) { std::ofstream(place) << "a file in its place"; }, DataFolderProblem::kNotAFolder},
      {"a dangling link", [](const fs::path& place, const fs::path& elsewhere) { fs::create_directory_symlink(elsewhere, place); },
       DataFolderProblem::kNotAFolder},
      {"a folder nobody may write", folderWithMode(fs::perms(0555)), DataFolderProblem::kNotWritable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path place = apart.DataFolder(), elsewhere = tree.Root() / "elsewhere";
    fs::create_directories(place.parent_path());
    c.make(place, elsewhere);
    // stat follows links, so the link case compares its target's mode. For the dangling link both
    // calls fail and both zero-filled structs stay equal.
    struct stat before {};
    ::stat(place.c_str(), &before);

    EXPECT_EQ(PrepareDataFolder(apart), c.expected);
    struct stat after {};
    ::stat(place.c_str(), &after);
    EXPECT_EQ(after.st_mode, before.st_mode);
    // The hive is copied in only when no problem is reported.
    EXPECT_EQ(fs::exists(apart.HivePath()), c.expected == DataFolderProblem::kNone);

    // Owner rights are restored so remove_all can clear a 0555 folder. A link is skipped, because
    // the permissions call would follow it to the target, and the target is then removed on its
    // own through elsewhere.
    if (fs::exists(place) && !fs::is_symlink(place)) fs::permissions(place, fs::perms::owner_all);
    fs::remove_all(place);
    fs::remove_all(elsewhere);
  }
}

}  // namespace
}  // namespace wendrake
