/*
 * Tests for DeleteFolderTree and RemovePlugfolder, run against a temporary installation. The
 * fixture makes a game folder and an "outside" folder with a read-only file, and after removals
 * the tests check that this folder's content and permissions are unchanged. This shows that
 * neither links nor crafted names lead a removal out of the AddOns folder. RemovePlugfolderTest
 * adds a catalogue that lists pid 1719 for folder Alpha and calls RemovePlugfolder through a
 * HandlerHost view.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "addons/FolderRemoval.h"
#include "addons/PluginCatalog.h"
#include "platform/AtomicFile.h"
#include "support/HandlerHost.h"
#include "support/TempInstallation.h"
#include "support/WithoutFileOverride.h"

namespace wendrake {
namespace {

namespace fs = std::filesystem;
using fs::perms;

class FolderRemovalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    game = tree.MakeGameFolder();
    tree.WriteFile("outside/victim.txt", "untouched");
    // Owner read and search only, so ExpectOutsideUntouched also catches any removal that changed
    // these permissions while following a link.
    fs::permissions(Outside(), perms::owner_read | perms::owner_exec);
  }
  fs::path Outside() const { return tree.Root() / "outside"; }
  fs::path AddOns() const { return game / "Interface" / "AddOns"; }
  // The outside folder as it was made: content and its read-only permissions.
  void ExpectOutsideUntouched(const std::string& what) const {
    EXPECT_EQ(ReadWholeFile(Outside() / "victim.txt"), "untouched") << what;
    EXPECT_EQ(fs::status(Outside()).permissions(), perms::owner_read | perms::owner_exec) << what;
  }

  testing::TempInstallation tree;
  fs::path game;
};

TEST_F(FolderRemovalTest, DeletesReadOnlyFilesAndNestedFoldersAsAUser) {
  const fs::path top = AddOns() / "Alpha";
  tree.WriteFile("game/Interface/AddOns/Alpha/RiftAddon.toc", "toc");
  tree.WriteFile("game/Interface/AddOns/Alpha/.hidden", "h");
  tree.WriteFile("game/Interface/AddOns/Alpha/Media/Deep/icon.tga", "tga");
  tree.WriteFile("game/Interface/AddOns/Alpha/Locked/inside.lua", "lua");
  fs::create_directories(top / "Closed" / "Sub");
  // Each entry blocks removal in its own way: a read-only file, a file with no permissions,
  // folders without write permission, and Closed with no permissions at all, so its Sub cannot be
  // listed as it stands.
  fs::permissions(top / "RiftAddon.toc", perms::owner_read);
  fs::permissions(top / "Media" / "Deep" / "icon.tga", perms::none);
  fs::permissions(top / "Media" / "Deep", perms::owner_read | perms::owner_exec);
  fs::permissions(top / "Locked", perms::owner_read | perms::owner_exec);
  fs::permissions(top / "Closed", perms::none);
  fs::permissions(top, perms::owner_read | perms::owner_exec);
  {
    // asAUser exists only for the DeleteFolderTree call; the checks below run after it is
    // destroyed.
    const testing::WithoutFileOverride asAUser;
    DeleteFolderTree(top);
  }
  // symlink_status makes a leftover link count as existing, where exists() would follow it.
  EXPECT_FALSE(fs::exists(fs::symlink_status(top)));
  EXPECT_TRUE(fs::is_directory(AddOns()));
}

TEST_F(FolderRemovalTest, RemovesLinksNeverWhatTheyPointTo) {
  const fs::path top = AddOns() / "Alpha";
  fs::create_directories(top / "Sub");
  fs::create_directory_symlink(Outside(), top / "folder-link");
  fs::create_directory_symlink(Outside(), top / "Sub" / "nested-link");
  fs::create_symlink(Outside() / "victim.txt", top / "file-link");
  // The target is never created, so this link dangles.
  fs::create_symlink(tree.Root() / "nowhere", top / "dangling");
  DeleteFolderTree(top);
  EXPECT_FALSE(fs::exists(fs::symlink_status(top)));
  ExpectOutsideUntouched("links inside");

  // Here the top path is itself a link: the link goes and Outside stays.
  fs::create_directory_symlink(Outside(), AddOns() / "Beta");
  DeleteFolderTree(AddOns() / "Beta");
  EXPECT_FALSE(fs::exists(fs::symlink_status(AddOns() / "Beta")));
  ExpectOutsideUntouched("a link at the top");
}

TEST_F(FolderRemovalTest, LeavesWhatIsNoFolder) {
  tree.WriteFile("game/Interface/AddOns/file", "f");
  // A plain file, a missing path and an empty path; the file's content is checked afterwards to
  // confirm it was not removed.
  for (const fs::path& path : {AddOns() / "file", AddOns() / "missing", fs::path()}) DeleteFolderTree(path);
  EXPECT_EQ(ReadWholeFile(AddOns() / "file"), "f");
}

class RemovePlugfolderTest : public FolderRemovalTest {
 protected:
  void SetUp() override {
    FolderRemovalTest::SetUp();
    tree.WriteFile("update_info.xml", testing::kEmptyCatalog);
    ASSERT_EQ(Catalog().AddPlugin(u"1719", u"1.0", u"Alpha"), 1);
    tree.WriteFile("game/Interface/AddOns/Alpha/RiftAddon.toc", "toc");
  }
  PluginCatalog Catalog() const { return PluginCatalog(tree.Install()); }
  int Remove(std::u16string_view folder, std::u16string_view pid) { return RemovePlugfolder(host.View(), folder, pid); }

  testing::HandlerHost host{tree.Install()};
};

TEST_F(RemovePlugfolderTest, DeletesTheFolderAndDropsTheItemEachOnItsOwn) {
  struct Case {
    std::string what;
    std::u16string folder, pid;
    int result;
    bool folderStays, itemStays;
  };
  // Deleting the folder and dropping the catalogue item are independent. The result is 1 only when
  // the pid is listed. "Gone" still drops the item. "alpha" deletes Alpha even though unlisted pid
  // 9999 keeps the item.
  const Case cases[] = {
      {"listed pid", u"Alpha", u"1719", 1, false, false},
      {"listed pid, folder already gone", u"Gone", u"1719", 1, true, false},
      {"pid not listed", u"Alpha", u"9999", 0, false, true},
      {"folder matched without regard to case", u"alpha", u"9999", 0, false, true},
  };
  for (const Case& c : cases) {
    // Earlier cases may have removed the folder or the item, so both are restored before each
    // case.
    tree.WriteFile("game/Interface/AddOns/Alpha/RiftAddon.toc", "toc");
    if (!Catalog().IsExistPlugin(u"1719")) Catalog().AddPlugin(u"1719", u"1.0", u"Alpha");
    EXPECT_EQ(Remove(c.folder, c.pid), c.result) << c.what;
    EXPECT_EQ(fs::exists(AddOns() / "Alpha"), c.folderStays) << c.what;
    EXPECT_EQ(Catalog().IsExistPlugin(u"1719"), c.itemStays ? 1 : 0) << c.what;
  }
  EXPECT_TRUE(fs::is_directory(AddOns()));
  // No case sends any event to the host.
  EXPECT_TRUE(host.Events().empty());
}

TEST_F(RemovePlugfolderTest, RefusesNamesThatAreNoSingleFolder) {
  fs::create_directory_symlink(Outside(), AddOns() / "Link");
  // The catalogue text is captured so that each refused name can be checked against it byte for
  // byte.
  const std::string catalog = tree.ReadFile("update_info.xml");
  // The two-argument constructors keep embedded NULs: the first string is a single NUL, and the
  // second holds "Alpha", a NUL and "x".
  const std::u16string refused[] = {u"",
                                    u".",
                                    u"..",
                                    u"../AddOns",
                                    u"..\\AddOns",
                                    u"Alpha/Media",
                                    u"Alpha\\..",
                                    u"/",
                                    u"\\",
                                    u"Link/victim.txt",
                                    std::u16string(u"\0", 1),
                                    std::u16string(u"Alpha\0x", 7)};
  for (const std::u16string& name : refused) {
    // Pid 1719 is listed, yet a refused name leaves the catalogue item in place as well as the
    // folder.
    EXPECT_EQ(Remove(name, u"1719"), 0) << ToUtf8(name);
    EXPECT_EQ(tree.ReadFile("update_info.xml"), catalog) << ToUtf8(name);
    EXPECT_TRUE(fs::exists(AddOns() / "Alpha" / "RiftAddon.toc")) << ToUtf8(name);
    ExpectOutsideUntouched(ToUtf8(name));
  }
}

TEST_F(RemovePlugfolderTest, WithoutAGameFolderOnlyTheItemGoes) {
  // The hive then holds only a Home value. Remove still returns 1 and drops the item, but the
  // Alpha folder stays.
  tree.WriteHive({{"Home", tree.Root().string()}});
  EXPECT_EQ(Remove(u"Alpha", u"1719"), 1);
  EXPECT_TRUE(fs::exists(AddOns() / "Alpha" / "RiftAddon.toc"));
  EXPECT_EQ(Catalog().IsExistPlugin(u"1719"), 0);
}

}  // namespace
}  // namespace wendrake
