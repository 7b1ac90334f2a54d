// wendrakectl running the window, account, game and update methods with --no-exec.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/ProcessRun.h"
#include "support/TempInstallation.h"

namespace wendrake {
namespace {

namespace fs = std::filesystem;

// The steps run in order against one installation, and each runs as its own process, so state
// passes between steps only through the installation's files: IsExistGamePath answers 0 before
// SelectGameOK accepts the real patcher and 1 after it.
TEST(CommandsCtl, AnswersEveryWindowAccountGameAndUpdateMethod) {
  testing::TempInstallation installation;
  const std::string root = installation.Root().string();
  // A shell script made executable stands in for the patcher, so its open event reports a start
  // with the file itself as the command, its folder as the directory, and WINEPREFIX null.
  const fs::path game = installation.WriteFile("game/Rift/RiftPatchChinese.exe", "#!/bin/sh\n");
  fs::permissions(game, fs::perms::owner_all);
  // With Home at the root, the dialog events point at root/UI/pages/sc/ followed by each page's
  // name.
  installation.WriteHive({{"Home", root}});
  // The cases cover an empty --page-functions, which reports the SetUserInfo page call with ok
  // false while the dialog still ends, and a Windows-style path that does not exist here, which
  // gets a message box instead of an open event. InstallUpdate looks for Temp/<name>.exe, so
  // "missing" fails to start with result -2.
  const std::pair<std::vector<std::string>, std::string> steps[] = {
      {{"call", "CloseWindow"}, R"({"result": null, "events": [{"window": "close"}]})"},
      {{"call", "Close"}, R"({"result": null, "events": [{"window": "close"}]})"},
      {{"call", "Minimize"}, R"({"result": null, "events": [{"window": "minimize"}]})"},
      {{"call", "EndDialogBox"}, R"({"result": null, "events": [{"window": "end-dialog"}]})"},
      {{"call", "ExitInstance"}, R"({"result": null, "events": []})"},
      {{"call", "UserLogin"},
       R"({"result": null, "events": [{"dialog": ")" + root + R"(/UI/pages/sc/login.html", "width": 367, "height": 273, "message": ""}]})"},
      {{"call", "DeliverUserInfo", "player", "face.png"},
       R"({"result": null, "events": [{"page": "SetUserInfo", "args": ["player", "face.png"], "ok": true}, {"window": "end-dialog"}]})"},
      {{"--page-functions", "", "call", "DeliverUserInfo", "player", "face.png"},
       R"({"result": null, "events": [{"page": "SetUserInfo", "args": ["player", "face.png"], "ok": false}, {"window": "end-dialog"}]})"},
      {{"call", "IsExistGamePath"}, R"({"result": 0, "events": []})"},
      {{"call", "RunGame"},
       R"({"result": null, "events": [{"dialog": ")" + root + R"(/UI/pages/sc/run_game.html", "width": 520, "height": 204, "message": ""}]})"},
      {{"call", "SelectGamePath", "0"},
       R"({"result": null, "events": [{"dialog": ")" + root + R"(/UI/pages/sc/select_game.html", "width": 520, "height": 204, "message": ""}]})"},
      {{"call", "ExecuteGame"}, R"({"result": null, "events": [{"msgbox": "1013"}]})"},
      {{"call", "SelectGameOK", "C:\\RIFTPATCH.EXE", "1"}, R"({"result": null, "events": [{"msgbox": "1011"}]})"},
      {{"call", "SelectGameOK", game.string(), "1"},
       R"({"result": null, "events": [{"open": ")" + game.string() + R"(", "started": true, "command": [")" + game.string() +
           R"("], "directory": ")" + game.parent_path().string() + R"(", "WINEPREFIX": null}, {"window": "minimize"}]})"},
      {{"call", "IsExistGamePath"}, R"({"result": 1, "events": []})"},
      {{"call", "InstallUpdate", "missing"},
       R"({"result": -2, "events": [{"open": ")" + root + R"(/Temp/missing.exe", "started": false}, {"msgbox": "1016"}]})"},
      {{"call", "OpenLinkNewWindow", "HTTP://example.org/"}, R"({"result": null, "events": []})"},
      {{"call", "GetLocalProgVer"}, R"({"result": "", "events": []})"},
  };
  for (const auto& [words, line] : steps) {
    // `--no-exec` goes before the verb on every step, and each step supplies its own words after
    // it.
    std::vector<std::string> argv = {WENDRAKECTL_PATH, "--root", root, "--no-exec"};
    argv.insert(argv.end(), words.begin(), words.end());
    const auto outcome = testing::RunProcess(argv);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    // words.back() names the failing step in the message, because many steps share a method name.
    EXPECT_EQ(outcome.out, line + "\n") << words.back();
  }
}

// UserRegister takes no arguments and opens a fixed address, while OpenLinkNewWindow opens the
// address it is given; both are reported as open events.
TEST(CommandsCtl, OpensLinksThroughTheDesktopsHandler) {
  testing::TempInstallation installation;
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"OpenLinkNewWindow", "https://example.org/"}, "https://example.org/"},
      {{"UserRegister"}, "https://www.lumifold.com/ui/pages/sc/register.html"},
  };
  for (const auto& [call, address] : cases) {
    std::vector<std::string> command{WENDRAKECTL_PATH, "--root", installation.Root().string(), "--no-exec", "call"};
    command.insert(command.end(), call.begin(), call.end());
    const auto outcome = testing::RunProcess(command);
    // Whether a browser is installed decides "started"; the address is handed on either way.
    EXPECT_EQ(outcome.out.rfind(R"({"result": null, "events": [{"open": ")" + address + R"(", "started": )", 0), 0u) << outcome.out;
  }
}

}  // namespace
}  // namespace wendrake
