// What lies where Backups or one of its snapshots should be. A link to a folder
// is followed to where the player moved Backups; anything else is refused: no call
// hangs, nothing is deleted through a link, and nothing is replaced unkept.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "addons/AddOnSnapshots.h"
#include "addons/FolderRemoval.h"
#include "addons/Leftovers.h"
#include "addons/PackageInstallation.h"
#include "addons/SnapshotRestore.h"
#include "platform/AtomicFile.h"
#include "support/HandlerHost.h"
#include "support/TempInstallation.h"
#include "support/ZipBuilder.h"

namespace wendrake {
namespace {

namespace fs = std::filesystem;
using testing::ZipEntrySpec;

// A call that blocks (a FIFO opened for reading, /dev/zero read to its end) ends
// the test program instead of hanging it.
class HangGuard {
 public:
  HangGuard() { ::alarm(30); }
  ~HangGuard() { ::alarm(0); }
};

// Alpha installed and catalogued, with the player's files in a folder elsewhere.
struct Scene {
  Scene() {
    tree.MakeGameFolder();
    tree.WriteCatalog({"Alpha"});
    tree.WriteFile("game/Interface/AddOns/Alpha/RiftAddon.toc", "version 1");
    tree.WriteFile("elsewhere/.bashrc", "player's");
    tree.WriteFile("elsewhere/.config/settings", "player's");
  }
  fs::path Elsewhere() const { return tree.Root() / "elsewhere"; }
  std::string Live() const { return tree.ReadFile("game/Interface/AddOns/Alpha/RiftAddon.toc"); }
  int Update() {
    testing::WriteZip(tree.Root() / "Temp" / "Alpha.zip", {ZipEntrySpec::File("Alpha/RiftAddon.toc", "version 2")});
    return UnzipPlugin(host.View(), u"t", u"Alpha");
  }
  void ExpectElsewhereKept(const std::string& what) const {
    EXPECT_EQ(tree.ReadFile("elsewhere/.bashrc"), "player's") << what;
    EXPECT_EQ(tree.ReadFile("elsewhere/.config/settings"), "player's") << what;
  }

  testing::TempInstallation tree;
  testing::HandlerHost host{tree.Install()};
};

using Make = std::function<void(const Scene&, const fs::path&)>;
const Make kFifo = [](const Scene&, const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); };
const Make kLinkToZero = [](const Scene&, const fs::path& at) { fs::create_symlink("/dev/zero", at); };
const Make kDanglingLink = [](const Scene& s, const fs::path& at) { fs::create_symlink(s.tree.Root() / "nowhere", at); };
const Make kLinkElsewhere = [](const Scene& s, const fs::path& at) { fs::create_directory_symlink(s.Elsewhere(), at); };

TEST(BackupsPlace, ALinkedBackupsIsUsedWhereItPointsAnythingElseIsRefused) {
  struct Case {
    std::string what;
    Make make;
    bool keeps;
  };
  const Case cases[] = {
      {"a FIFO", kFifo, false},
      {"a link to /dev/zero", kLinkToZero, false},
      {"a dangling link", kDanglingLink, false},
      {"a link to a folder elsewhere", kLinkElsewhere, true},
  };
  for (const Case& c : cases) {
    Scene scene;
    const fs::path backups = BackupsFolder(scene.tree.Install());
    c.make(scene, backups);
    const HangGuard guard;
    RemoveLeftovers(scene.tree.Install());
    EXPECT_EQ(ListSnapshots(scene.tree.Install()).size(), 0u) << c.what;

    EXPECT_EQ(scene.Update(), c.keeps ? 1 : -2) << c.what;
    EXPECT_EQ(scene.Live(), c.keeps ? "version 2" : "version 1") << c.what;
    EXPECT_EQ(RemovePlugfolder(scene.host.View(), u"Alpha", u"1"), c.keeps ? 1 : 0) << c.what;
    EXPECT_EQ(fs::exists(scene.tree.Root() / "game" / "Interface" / "AddOns" / "Alpha"), !c.keeps) << c.what;
    RemoveLeftovers(scene.tree.Install());

    const std::vector<Snapshot> kept = ListSnapshots(scene.tree.Install());
    ASSERT_EQ(kept.size(), c.keeps ? 2u : 0u) << c.what;
    if (c.keeps) {
      EXPECT_TRUE(fs::is_directory(scene.Elsewhere() / kept[0].id)) << c.what << ": kept where Backups points";
      EXPECT_EQ(RestoreSnapshot(scene.tree.Install(), "Alpha", kept[1].id).outcome, RestoreOutcome::Restored) << c.what;
      EXPECT_EQ(scene.Live(), "version 1") << c.what;
    }
    EXPECT_TRUE(fs::is_symlink(backups) || fs::exists(fs::symlink_status(backups))) << c.what << ": left as the player made it";
    scene.ExpectElsewhereKept(c.what);
  }
}

TEST(BackupsPlace, WhatIsNoSnapshotOfOursInBackupsIsNeitherListedNorRestoredNorRemoved) {
  const Make folderWithFifoDescription = [](const Scene&, const fs::path& at) {
    fs::create_directories(at / "folder");
    ASSERT_EQ(::mkfifo((at / "snapshot.ini").c_str(), 0600), 0);
  };
  const Make contentLinkedElsewhere = [](const Scene& s, const fs::path& at) {
    s.tree.WriteFile(at / "snapshot.ini", "[Snapshot]\nFolder=Alpha\nTaken=1\nBytes=0\n");
    fs::create_directory_symlink(s.Elsewhere(), at / "folder");
  };
  const Make descriptionLinkedElsewhere = [](const Scene& s, const fs::path& at) {
    s.tree.WriteFile("elsewhere/about.ini", "[Snapshot]\nFolder=Alpha\nTaken=1\nBytes=0\n");
    fs::create_directories(at / "folder");
    fs::create_symlink(s.Elsewhere() / "about.ini", at / "snapshot.ini");
  };
  struct Case {
    std::string what;
    Make make;
  };
  const Case cases[] = {
      {"a FIFO", kFifo},
      {"a link to /dev/zero", kLinkToZero},
      {"a dangling link", kDanglingLink},
      {"a link to a folder elsewhere", kLinkElsewhere},
      {"a folder whose description is a FIFO", folderWithFifoDescription},
      {"a folder whose description links elsewhere", descriptionLinkedElsewhere},
      {"a folder whose content links elsewhere", contentLinkedElsewhere},
  };
  const std::string id = "20260101-000000-000000";
  for (const Case& c : cases) {
    Scene scene;
    const fs::path backups = BackupsFolder(scene.tree.Install());
    fs::create_directories(backups);
    c.make(scene, backups / id);
    struct stat made {};
    ASSERT_EQ(::lstat((backups / id).c_str(), &made), 0);
    const HangGuard guard;

    RemoveLeftovers(scene.tree.Install());
    EXPECT_EQ(scene.Update(), 1) << c.what << ": other snapshots are kept beside it";
    EXPECT_NE(RestoreSnapshot(scene.tree.Install(), "Alpha", id).outcome, RestoreOutcome::Restored) << c.what;
    EXPECT_EQ(scene.Live(), "version 2") << c.what;
    RemoveLeftovers(scene.tree.Install());
    // Only a whole description makes a snapshot, which its linked content then cannot restore.
    bool listed = false;
    for (const Snapshot& snapshot : ListSnapshots(scene.tree.Install())) listed = listed || snapshot.id == id;
    EXPECT_EQ(listed, c.what == "a folder whose content links elsewhere") << c.what;

    struct stat after {};
    ASSERT_EQ(::lstat((backups / id).c_str(), &after), 0) << c.what;
    EXPECT_EQ(after.st_ino, made.st_ino) << c.what;
    scene.ExpectElsewhereKept(c.what);
  }
}

// A description is the program's, but a player or another program may write it:
// the folder it names is one name in the add-on folder, or none is restored.
TEST(BackupsPlace, ARestoreTakesNoFolderOutsideTheAddOnFolder) {
  for (const std::string folder : {"../../../x", "..", "Alpha/../../x", "a\\..\\..\\x"}) {
    Scene scene;
    scene.tree.WriteFile("x/mine.txt", "player's");
    const std::string id = "20260101-000000-000000";
    scene.tree.WriteFile(BackupsFolder(scene.tree.Install()) / id / "snapshot.ini", "[Snapshot]\nFolder=" + folder + "\nTaken=1\nBytes=0\n");
    scene.tree.WriteFile(BackupsFolder(scene.tree.Install()) / id / "folder" / "planted.txt", "planted");

    EXPECT_EQ(RestoreSnapshot(scene.tree.Install(), folder, id).outcome, RestoreOutcome::NoSuchSnapshot) << folder;
    EXPECT_EQ(scene.tree.ReadFile("x/mine.txt"), "player's") << folder;
    EXPECT_FALSE(fs::exists(scene.tree.Root() / "x" / "planted.txt")) << folder;
    EXPECT_EQ(scene.Live(), "version 1") << folder;
  }
}

}  // namespace
}  // namespace wendrake
