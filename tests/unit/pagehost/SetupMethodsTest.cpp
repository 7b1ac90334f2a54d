// window.wendrake's setup methods through the bridge: the Wine runner kept in the
// settings, and the runners and games found in the player's home.
#include <gtest/gtest.h>

#include <filesystem>

#include "pagehost/ScriptBridge.h"
#include "support/BridgeFixture.h"
#include "support/ScopedEnv.h"

namespace wendrake {
namespace {

namespace fs = std::filesystem;

class SetupMethods : public testing::BridgeFixture {
 protected:
  SetupMethods() { installation.MakeGameFolder(); }
  // Every call must answer S_OK, reported with the method's name, and the result is handed back
  // for the caller's std::get.
  MethodResult Program(std::u16string_view name, const std::vector<PageValue>& arguments = {}) {
    const InvokeOutcome outcome = ScriptBridge::Invoke(view, testing::ProgramMemberId(name), arguments);
    EXPECT_EQ(outcome.code, S_OK) << ToUtf8(name);
    return outcome.result;
  }
  std::u16string WineCommand() { return std::get<std::u16string>(Program(u"GetWineCommand")); }
  std::int32_t SetWineCommand(const std::u16string& command) { return std::get<std::int32_t>(Program(u"SetWineCommand", {command})); }
};

// An empty command, the start state, means wine from PATH. A text is kept only when it parses as a
// command line: a quoted path with a space passes.
TEST_F(SetupMethods, TheWineCommandIsKeptWhenItIsACommandLine) {
  EXPECT_EQ(WineCommand(), u"") << "wine from PATH";
  struct Case {
    std::u16string command;
    std::int32_t result;
    std::u16string kept;
  };
  // An unclosed quote, or a NUL inside the text, is refused with 0 and the previous command stays,
  // while an empty text clears it. The explicit length of 10 keeps the NUL and the word other
  // inside the string.
  const Case cases[] = {
      {u"'/home/a/Proton 8.0/files/bin/wine'", 1, u"'/home/a/Proton 8.0/files/bin/wine'"},
      {u"'unclosed", 0, u"'/home/a/Proton 8.0/files/bin/wine'"},
      {u"umu-run --flag", 1, u"umu-run --flag"},
      {std::u16string(u"wine\0other", 10), 0, u"umu-run --flag"},
      {u"", 1, u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SetWineCommand(c.command), c.result) << ToUtf8(c.command);
    EXPECT_EQ(WineCommand(), c.kept) << ToUtf8(c.command);
  }
  // Without registry.reg there is nowhere to keep the command, so even wine answers 0.
  fs::remove(installation.Root() / "registry.reg");
  EXPECT_EQ(SetWineCommand(u"wine"), 0) << "without settings";
}

TEST_F(SetupMethods, RunnersAndGamesAreThoseOfTheHomeFolder) {
  const fs::path home = installation.Root() / "home";
  // HOME points into the installation and PATH comes from PathWithOnly with an empty list. With
  // nothing yet written, both lists come back empty.
  const testing::ScopedEnv homeVariable("HOME", home.c_str());
  const std::string path = installation.PathWithOnly({});
  const testing::ScopedEnv pathVariable("PATH", path.c_str());
  EXPECT_EQ(std::get<std::vector<std::u16string>>(Program(u"GetWineRunners")), std::vector<std::u16string>{});
  EXPECT_EQ(std::get<std::vector<std::u16string>>(Program(u"FindGames")), std::vector<std::u16string>{});

  // One executable wine under a tools folder is listed twice: first a label naming its folder,
  // then its absolute path in single quotes, the form SetWineCommand accepts.
  const fs::path wine = installation.WriteFile("home/.config/heroic/tools/wine/Wine-GE-Proton8-26/bin/wine", "#!/bin/sh\n");
  fs::permissions(wine, fs::perms::owner_all);
  // system.reg marks .wine as a prefix, so the patcher below its drive_c is the one game found, by
  // absolute path.
  installation.WriteFile("home/.wine/system.reg", "WINE REGISTRY Version 2\n");
  const fs::path game = installation.WriteFile("home/.wine/drive_c/Rift/riftpatchchinese.exe", "MZ");
  EXPECT_EQ(std::get<std::vector<std::u16string>>(Program(u"GetWineRunners")),
            (std::vector<std::u16string>{u"Heroic: Wine-GE-Proton8-26", u"'" + ToUtf16(wine.string()) + u"'"}));
  EXPECT_EQ(std::get<std::vector<std::u16string>>(Program(u"FindGames")), std::vector<std::u16string>{ToUtf16(game.string())});
}

}  // namespace
}  // namespace wendrake
