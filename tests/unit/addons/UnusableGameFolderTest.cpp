// A game folder that is not there (an unmounted drive, a moved game), a file in its
// place, one the player cannot read, or an add-on folder the player cannot write:
// no method drops a catalogue item or changes a file, as its add-ons are all there.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "addons/AddOnSwitching.h"
#include "addons/FolderRemoval.h"
#include "addons/PackageInstallation.h"
#include "addons/PluginCatalog.h"
#include "platform/AtomicFile.h"
#include "support/HandlerHost.h"
#include "support/TempInstallation.h"
#include "support/WithoutFileOverride.h"
#include "support/ZipBuilder.h"

namespace wendrake {
namespace {

namespace fs = std::filesystem;
using testing::ZipEntrySpec;

// Every entry below `folder` but the locks, with its content; folders with a slash.
std::map<std::string, std::string> Files(const fs::path& folder) {
  // Paths ending in ".lock" are skipped, so a lock file taken by a method does not count as a
  // change. A folder's key ends in "/" and maps to an empty string, so an empty folder made or
  // removed still shows.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string relative = entry.path().lexically_relative(folder).string();
    if (relative.ends_with(".lock")) continue;
    files[relative + (entry.is_directory() ? "/" : "")] = entry.is_regular_file() ? *ReadWholeFile(entry.path()) : "";
  }
  return files;
}

// Each state is crossed with each call, and every pairing gets a fresh tree.
TEST(UnusableGameFolder, NoMethodDropsAnItemOrChangesAFile) {
  struct State {
    std::string what;
    std::function<void(const testing::TempInstallation&)> make;
  };
  // The first two states point the PluginPath setting at a missing path or at a regular file. The
  // third takes every permission off the game folder. The fourth removes owner write from AddOns
  // and from each folder below it.
  const State states[] = {
      {"an absent game folder", [](const testing::TempInstallation& tree) { tree.WriteHive({{"PluginPath", (tree.Root() / "unplugged" / "Rift").string() + "/"}}); }},
      {"a file as the game folder",
       [](const testing::TempInstallation& tree) {
         tree.WriteFile("a-file", "not a game");
         tree.WriteHive({{"PluginPath", (tree.Root() / "a-file").string()}});
       }},
      {"an unreadable game folder", [](const testing::TempInstallation& tree) { fs::permissions(tree.Root() / "game", fs::perms::none); }},
      {"a read-only add-on folder",
       [](const testing::TempInstallation& tree) {
         for (const auto& entry : fs::recursive_directory_iterator(tree.Root() / "game" / "Interface" / "AddOns"))
           if (entry.is_directory()) fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::remove);
         fs::permissions(tree.Root() / "game" / "Interface" / "AddOns", fs::perms::owner_write, fs::perm_options::remove);
       }},
  };
  struct Call {
    std::string what;
    std::function<void(testing::HandlerHost&, const Installation&)> call;
  };
  // Both passes may throw, and the exception is caught so that only the files are judged.
  // RemovePlugfolder must return 0, and UnzipPlugin must return -2 and raise exactly one "msgbox
  // 1004" event.
  const Call calls[] = {
      {"GetExistPlugin", [](testing::HandlerHost&, const Installation& install) { PluginCatalog(install).GetExistPlugin(); }},
      {"the login pass",
       [](testing::HandlerHost&, const Installation& install) {
         try {
           LoginToChangePlugName(install);
         } catch (const std::exception&) {
           // A rename refused by the file system is reported, not a fault here.
         }
       }},
      {"the logoff pass",
       [](testing::HandlerHost&, const Installation& install) {
         try {
           LogofToChangePlugName(install);
         } catch (const std::exception&) {
         }
       }},
      {"RemovePlugfolder", [](testing::HandlerHost& host, const Installation&) { EXPECT_EQ(RemovePlugfolder(host.View(), u"Alpha", u"1"), 0); }},
      {"UnzipPlugin",
       [](testing::HandlerHost& host, const Installation&) {
         EXPECT_EQ(UnzipPlugin(host.View(), u"t", u"Alpha"), -2);
         EXPECT_EQ(host.Events(), std::vector<std::string>{"msgbox 1004"});
       }},
  };
  for (const State& state : states) {
    for (const Call& call : calls) {
      const std::string what = state.what + ", " + call.what;
      const testing::TempInstallation tree;
      tree.MakeGameFolder();
      // The setup runs before state.make, so every state breaks a complete tree: Alpha holds the
      // switched-off manifest, Beta the switched-on one, and Temp holds an Alpha.zip package.
      tree.WriteCatalog({"Alpha", "Beta"});
      tree.WriteFile("game/Interface/AddOns/Alpha/RiftAddon.txt", "alpha, switched off");
      tree.WriteFile("game/Interface/AddOns/Beta/RiftAddon.toc", "beta, switched on");
      testing::WriteZip(tree.Root() / "Temp" / "Alpha.zip", {ZipEntrySpec::File("Alpha/RiftAddon.toc", "version 2")});
      state.make(tree);
      // The snapshot is taken after the state is applied, so only what the call itself changes can
      // differ.
      const auto before = Files(tree.Root());
      testing::HandlerHost host{tree.Install()};
      {
        const testing::WithoutFileOverride asAUser;
        call.call(host, tree.Install());
      }
      // Owner permissions on the game folder come back before the second snapshot, so Files can
      // list it again after the unreadable state.
      fs::permissions(tree.Root() / "game", fs::perms::owner_all, fs::perm_options::add);
      EXPECT_EQ(Files(tree.Root()), before) << what;
    }
  }
}

}  // namespace
}  // namespace wendrake
