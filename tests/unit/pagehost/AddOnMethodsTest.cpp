// window.wendrake.GetAddOnsOnDisk through the bridge, over a real game folder:
// every folder, catalogued or not, with what its manifest states, read without
// following links or waiting on what stands in a manifest's place.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <filesystem>
#include <functional>

#include "pagehost/ScriptBridge.h"
#include "support/BridgeFixture.h"

namespace wendrake {
namespace {

namespace fs = std::filesystem;

class AddOnsOnDisk : public testing::BridgeFixture {
 protected:
  std::vector<std::u16string> Listed() {
    const InvokeOutcome outcome = ScriptBridge::Invoke(view, testing::ProgramMemberId(u"GetAddOnsOnDisk"), {});
    EXPECT_EQ(outcome.code, S_OK);
    return std::get<std::vector<std::u16string>>(outcome.result);
  }
};

TEST_F(AddOnsOnDisk, ListsEveryFolderWithItsManifestAndItem) {
  installation.MakeGameFolder();
  installation.WriteCatalog({"Alpha", "beta", "Gone"});
  // The game's own spelling of the folders may differ from the canonical one.
  const fs::path addOns = installation.Root() / "game/interface/addons";
  installation.WriteFile("game/interface/addons/Alpha/RiftAddon.toc", "## Title: Alpha Bars\n## Version: 2.1\n");
  installation.WriteFile("game/interface/addons/Beta/RiftAddon.txt", "## Title: Beta\n");
  installation.WriteFile("game/interface/addons/Hand/riftaddon.TOC", "\xEF\xBB\xBF## Interface: 1\r\n##Title: Made by hand\r\n");
  fs::create_directories(addOns / "Bare");
  installation.WriteFile("elsewhere/RiftAddon.toc", "## Title: Elsewhere\n");
  installation.WriteFile("game/interface/addons/Linked/.keep", "");
  fs::create_symlink(installation.Root() / "elsewhere/RiftAddon.toc", addOns / "Linked/RiftAddon.toc");
  installation.WriteFile("game/interface/addons/Big/RiftAddon.txt", "## Title: Big\n" + std::string(300 * 1024, '#'));
  fs::create_directories(addOns / "Piped");
  ASSERT_EQ(::mkfifo((addOns / "Piped/RiftAddon.toc").c_str(), 0600), 0);
  // Neither a link to a folder nor a file is an add-on folder.
  fs::create_directory_symlink(installation.Root() / "elsewhere", addOns / "Link");
  installation.WriteFile("game/interface/addons/notes.txt", "");

  const std::vector<std::u16string> expected = {
      u"Alpha",  u"1", u"Alpha Bars",
      u"2.1",    u"1", u"1.0",  //
      u"Bare",   u"0", u"",
      u"",       u"",  u"",  //
      u"Beta",   u"0", u"Beta",
      u"",       u"2", u"1.0",  //
      u"Big",    u"0", u"",
      u"",       u"",  u"",  //
      u"Hand",   u"1", u"Made by hand",
      u"",       u"",  u"",  //
      u"Linked", u"1", u"",
      u"",       u"",  u"",  //
      u"Piped",  u"1", u"",
      u"",       u"",  u"",  //
  };
  // A FIFO waited on ends the test here rather than never.
  ::alarm(30);
  EXPECT_EQ(Listed(), expected);
  ::alarm(0);
}

TEST_F(AddOnsOnDisk, WithoutAnAddOnFolderNothingIsListedAndTheCatalogueIsLeftAlone) {
  struct Case {
    const char* what;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"no game folder set", [&] { installation.WriteHive({}); }},
      {"a game folder without add-ons", [&] { installation.MakeGameFolder(); }},
      {"a file in the add-on folder's place", [&] { installation.WriteFile("game/Interface/AddOns", "x"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(installation.Root() / "game");
    installation.MakeGameFolder();
    c.make();
    installation.WriteCatalog({"Alpha"});
    const std::string catalogue = installation.ReadFile("update_info.xml");
    EXPECT_EQ(Listed(), std::vector<std::u16string>{});
    EXPECT_EQ(installation.ReadFile("update_info.xml"), catalogue) << "an item whose folder is not seen stays";
  }
}

}  // namespace
}  // namespace wendrake
