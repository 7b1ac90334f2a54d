// Game location and launch, called as a page calls them.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "commands/SettingsStore.h"
#include "support/BridgeFixture.h"
#include "support/WithoutFileOverride.h"

namespace wendrake {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Each test first writes, inside the temporary installation, an executable file named as the
// patcher at game/Rift/RiftPatchChinese.exe. Its path, kept in game, is the one real launch target
// the cases use.
class GameMethods : public testing::BridgeFixture {
 protected:
  void SetUp() override {
    // A native program under the patcher's name, in its installer's case.
    game = installation.WriteFile("game/Rift/RiftPatchChinese.exe", "#!/bin/sh\n").string();
    // owner_all sets every permission bit of the owner and clears the rest, so the file can be run
    // by the test's user.
    fs::permissions(game, fs::perms::owner_all);
  }
  // nullopt writes a hive with no OsmarGamePath at all, while an empty string stores a value whose
  // text is empty. ExecuteGame tells these two apart: message 1013 for the first, a failed open
  // for the second.
  void StoreGamePath(std::optional<std::string> path) {
    installation.WriteHive(path ? std::vector<std::pair<std::string, std::string>>{{"OsmarGamePath", *path}}
                                : std::vector<std::pair<std::string, std::string>>{});
  }
  // Reads the value back through OpenSettingsKey on the installation, apart from any PageHost, so
  // the check is on what was written.
  std::optional<std::u16string> StoredGamePath() const { return OpenSettingsKey(installation.Install()).QueryValue(u"OsmarGamePath"); }

  std::string game;
};

// The cases pin down one rule: a path is stored only when its last component, after resolving .
// and .. lexically, is the patcher's name in any case. Mode 1 then launches it and minimizes the
// window, and modes 0 and 2 only store. A refused name under mode 1 gives message 1011 and stores
// nothing.
TEST_F(GameMethods, SelectGameOkStoresOnlyThePatchersPath) {
  struct Case {
    std::string path;
    std::int32_t mode;
    Lines events;
    bool stored;
  };
  // Named like the patcher in lower case but never written. It passes the name check, yet the
  // launch fails: the path is still stored, then comes open failed and message 1012.
  const std::string missing = installation.Root().string() + "/game/riftpatchchinese.exe";
  // C:\Rift\Old\..\riftpatchchinese.exe resolves to the patcher and is accepted.
  // C:\Rift\riftpatchchinese.exe\..\cmd.exe resolves to cmd.exe and is refused. A trailing slash
  // or . leaves a last component that is not the patcher, so those paths are refused too.
  const Case cases[] = {
      // Wine keeps the case the installer gave the patcher.
      {"C:\\GAME\\RIFTPATCHCHINESE.EXE", 0, {}, true},
      {installation.Root().string() + "/drive_c/Rift/RiftPatchChinese.exe", 0, {}, true},
      {"C:\\GAME\\RIFTPATCH.EXE", 1, {"msgbox 1011"}, false},
      {"", 1, {"msgbox 1011"}, false},
      {"riftpatchchinese.exe", 0, {}, true},
      {"C:\\Rift\\.\\riftpatchchinese.exe", 0, {}, true},
      {"C:\\Rift\\Old\\..\\riftpatchchinese.exe", 0, {}, true},
      // Paths that only mention the patcher would start another program.
      {"/riftpatchchinese.exe/../bin/sh", 1, {"msgbox 1011"}, false},
      {"C:\\Rift\\riftpatchchinese.exe\\..\\cmd.exe", 1, {"msgbox 1011"}, false},
      {installation.Root().string() + "/game/riftpatchchinese.exe.old/start", 1, {"msgbox 1011"}, false},
      {"/games/riftpatchchinese.exe/", 1, {"msgbox 1011"}, false},
      {"/games/riftpatchchinese.exe/.", 1, {"msgbox 1011"}, false},
      {"/games/riftpatchchinese.exe/x/..", 1, {"msgbox 1011"}, false},
      {"../riftpatchchinese.exe.txt", 1, {"msgbox 1011"}, false},
      {game, 0, {}, true},
      {game, 1, {"open game/Rift/RiftPatchChinese.exe started", "window minimize"}, true},
      {game, 2, {}, true},
      {missing, 1, {"open game/riftpatchchinese.exe failed", "msgbox 1012"}, true},
  };
  // Each case starts from a hive without the value and a fresh host, so no earlier case's store or
  // events count.
  for (const auto& c : cases) {
    StoreGamePath(std::nullopt);
    HeadlessHost headless({.noExec = true});
    const PageHost page(installation.Install(), headless, headless, headless.Services());
    EXPECT_EQ(ScriptBridge::Call(page, u"SelectGameOK", {ToUtf16(c.path), c.mode}).code, S_OK);
    // Passing the root plus a slash makes the expected lines hold paths relative to it, as in open
    // game/Rift/RiftPatchChinese.exe started.
    EXPECT_EQ(testing::DescribeEvents(headless, installation.Root().string() + "/"), c.events) << c.path << " " << c.mode;
    // The stored text is compared with the argument itself: C:\Rift\Old\..\riftpatchchinese.exe is
    // kept unresolved, and C:\GAME\RIFTPATCHCHINESE.EXE keeps its capitals.
    EXPECT_EQ(StoredGamePath(), c.stored ? std::optional(ToUtf16(c.path)) : std::nullopt) << c.path;
  }
}

// With registry.reg gone, SelectGameOK has to create the hive and key. The later IsExistGamePath
// call through the page finds the value again.
TEST_F(GameMethods, SelectGameOkCreatesAMissingKeyThatLasts) {
  fs::remove(installation.Root() / "registry.reg");
  Result(u"SelectGameOK", {ToUtf16(game), std::int32_t{0}});
  EXPECT_EQ(StoredGamePath(), ToUtf16(game));
  EXPECT_EQ(Result(u"IsExistGamePath"), MethodResult(1));
}

TEST_F(GameMethods, SelectGameOkReportsAnUnwritableHive) {
  StoreGamePath(std::nullopt);
  // Only the owner may read the hive, and with asUser in scope the write fails. Mode 1 then shows
  // message 1010 and records no open event, so a failed store also stops the launch.
  fs::permissions(installation.Root() / "registry.reg", fs::perms::owner_read);
  testing::WithoutFileOverride asUser;
  Result(u"SelectGameOK", {ToUtf16(game), std::int32_t{1}});
  EXPECT_EQ(EventLines(), Lines{"msgbox 1010"}) << "nothing stored, nothing started";
}

// With no usable location, SelectGamePath shows the select page only for mode 0, and the run page
// for 1, 2 or the text "1". With a location stored, modes 0 and 2 do nothing and mode 1 launches.
// ExecuteGame never shows a page: an empty stored text is opened as is, so its line reads open,
// two spaces, failed.
TEST_F(GameMethods, RunGameAndSelectGamePathAskOnlyWhileNoLocationIsKnown) {
  struct Case {
    std::optional<std::string> stored;
    std::u16string_view method;
    std::vector<PageValue> arguments;
    Lines events;
  };
  // Both dialogs are described by page path and the same 520x204 size.
  const std::string selectPage = "dialog UI/pages/sc/select_game.html 520x204";
  const std::string runPage = "dialog UI/pages/sc/run_game.html 520x204";
  // A launch is two events in this order: the open reported as started, then the window minimized.
  const Lines started = {"open game/Rift/RiftPatchChinese.exe started", "window minimize"};
  const Case cases[] = {
      {std::nullopt, u"SelectGamePath", {std::int32_t{0}}, {selectPage}},
      {std::nullopt, u"SelectGamePath", {std::int32_t{1}}, {runPage}},
      {std::nullopt, u"SelectGamePath", {std::int32_t{2}}, {runPage}},
      {std::nullopt, u"SelectGamePath", {std::u16string(u"1")}, {runPage}},
      {std::nullopt, u"RunGame", {}, {runPage}},
      {"", u"RunGame", {}, {runPage}},
      {game, u"SelectGamePath", {std::int32_t{0}}, {}},
      {game, u"SelectGamePath", {std::int32_t{2}}, {}},
      {game, u"SelectGamePath", {std::int32_t{1}}, started},
      {game, u"RunGame", {}, started},
      {game, u"ExecuteGame", {}, started},
      {std::nullopt, u"ExecuteGame", {}, {"msgbox 1013"}},
      {"", u"ExecuteGame", {}, {"open  failed", "msgbox 1012"}},
      {installation.Root().string() + "/gone/riftpatchchinese.exe", u"ExecuteGame", {}, {"open gone/riftpatchchinese.exe failed", "msgbox 1012"}},
  };
  for (const auto& c : cases) {
    StoreGamePath(c.stored);
    HeadlessHost headless({.noExec = true});
    const PageHost page(installation.Install(), headless, headless, headless.Services());
    EXPECT_EQ(ScriptBridge::Call(page, c.method, c.arguments).code, S_OK);
    EXPECT_EQ(testing::DescribeEvents(headless, installation.Root().string() + "/"), c.events)
        << ToUtf8(c.method) << " with " << (c.stored ? *c.stored : "nothing stored");
  }
}

// Only emptiness matters: no value or an empty one gives 0, and a path to nothing or any other
// text gives 1, with nothing checked on disk.
TEST_F(GameMethods, IsExistGamePathLooksOnlyAtTheStoredText) {
  const std::pair<std::optional<std::string>, std::int32_t> cases[] = {
      {std::nullopt, 0}, {"", 0}, {"/gone/riftpatchchinese.exe", 1}, {"anything", 1}};
  for (const auto& [stored, known] : cases) {
    StoreGamePath(stored);
    EXPECT_EQ(Result(u"IsExistGamePath"), MethodResult(known));
  }
}

}  // namespace
}  // namespace wendrake
