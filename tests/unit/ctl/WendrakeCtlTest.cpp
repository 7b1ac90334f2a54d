// wendrakectl as scripts run it: a real process against a temporary installation.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/ProcessRun.h"
#include "support/TempInstallation.h"

namespace wendrake {
namespace {

class WendrakeCtl : public ::testing::Test {
 protected:
  // An empty catalogue and a game folder with Version 0.1.0, the value that GetLocalProgVer
  // returns.
  void SetUp() override {
    installation.WriteFile("update_info.xml", testing::kEmptyCatalog);
    game = installation.MakeGameFolder({{"Version", "0.1.0"}});
  }
  testing::ProcessOutcome Ctl(std::vector<std::string> words) const {
    words.insert(words.begin(), {WENDRAKECTL_PATH, "--root", installation.Root().string()});
    return testing::RunProcess(words);
  }
  // One call that must succeed: its whole line of output.
  std::string Line(std::vector<std::string> words) const {
    // The output still ends in the newline; callers compare against line + "\n".
    const auto outcome = Ctl(std::move(words));
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    return outcome.out;
  }

  testing::TempInstallation installation;
  std::filesystem::path game;
};

TEST_F(WendrakeCtl, AnswersTheSettingsAndCatalogueMethods) {
  // Only Alpha gets a folder. "Gone" is catalogued without one, so the later GetExistPlugin and
  // GetPluginCount see just 1719.
  std::filesystem::create_directories(game / "Interface" / "AddOns" / "Alpha");
  // Steps share one installation and depend on earlier ones. The first GetExistPlugin gives ["0"]
  // for an empty catalogue. ReadRegData returns what SaveUserData stored until DeleteRegData
  // empties it. ChangeSkin returns the previous skin, "" the first time and then "2". Method names
  // match regardless of case, and --json-args decodes the surrogate pair to UTF-8 while keeping
  // the quote and backslash.
  const std::pair<std::vector<std::string>, std::string> steps[] = {
      {{"call", "GetPluginCount"}, R"({"result": 0, "events": []})"},
      {{"call", "GetExistPlugin"}, R"({"result": ["0"], "events": []})"},
      {{"call", "AddPlugin", "1719", "1.0", "Alpha"}, R"({"result": 1, "events": []})"},
      {{"call", "AddPlugin", "1720", "2.0", "Gone"}, R"({"result": 1, "events": []})"},
      {{"call", "IsExistPlugin", "1719"}, R"({"result": 1, "events": []})"},
      {{"call", "SetLocalPluginVer", "1719", "1.1"}, R"({"result": 1, "events": []})"},
      {{"call", "ComparePluginVer", "1719", "1.2"}, R"({"result": 1, "events": []})"},
      {{"call", "GetExistPlugin"}, R"({"result": ["1719_1.1"], "events": []})"},
      {{"call", "GetPluginCount"}, R"({"result": 1, "events": []})"},
      {{"call", "RemovePlugin", "1719"}, R"({"result": 1, "events": []})"},
      {{"call", "SaveUserData", "user^abc"}, R"({"result": false, "events": []})"},
      {{"call", "ReadRegData"}, R"({"result": "user^abc", "events": []})"},
      {{"call", "DeleteRegData"}, R"({"result": null, "events": []})"},
      {{"call", "ReadRegData"}, R"({"result": "", "events": []})"},
      {{"call", "GetLocalProgVer"}, R"({"result": "0.1.0", "events": []})"},
      {{"call", "ChangeSkin", "2"}, R"({"result": "", "events": []})"},
      {{"call", "ChangeSkin", "7"}, R"({"result": "2", "events": []})"},
      {{"call", "IsExistGamePath"}, R"({"result": 0, "events": []})"},
      {{"call", "ShowMsgBox", "1010"}, R"({"result": null, "events": [{"msgbox": "1010"}]})"},
      {{"call", "savEUSERdata", "--json-args", R"(["玩家^\ud83d\ude00\"\\"])"}, R"({"result": false, "events": []})"},
      {{"call", "ReadRegData"}, "{\"result\": \"玩家^\xF0\x9F\x98\x80\\\"\\\\\", \"events\": []}"},
  };
  // words[1] is the method name, shown if a step fails.
  for (const auto& [words, line] : steps) EXPECT_EQ(Line(words), line + "\n") << words[1];
}

TEST_F(WendrakeCtl, ReportsAFailedWriteAsTheMessageBoxDoes) {
  // Without registry.reg the write fails. SaveUserData then returns true and raises message box
  // 1010, whereas the successful save above returned false.
  std::filesystem::remove(installation.Root() / "registry.reg");
  EXPECT_EQ(Line({"call", "SaveUserData", "abc"}), "{\"result\": true, \"events\": [{\"msgbox\": \"1010\"}]}\n");
}

TEST_F(WendrakeCtl, RefusedCallsExitWithTheAutomationError) {
  // Each refusal prints the dispatch error name, its HRESULT as a signed decimal, and a reason.
  // 4294967296 is 2^32, one past the unsigned 32-bit range.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"call", "NoSuchMethod"},
       R"({"error": "DISP_E_UNKNOWNNAME", "hresult": -2147352570, "reason": "there is no method NoSuchMethod; wendrakectl --help lists them"})"},
      {{"call", "GetPluginCount", "x"}, R"({"error": "DISP_E_BADPARAMCOUNT", "hresult": -2147352562, "reason": "GetPluginCount takes 0 arguments"})"},
      {{"call", "SelectGamePath"}, R"({"error": "DISP_E_PARAMNOTOPTIONAL", "hresult": -2147352561, "reason": "SelectGamePath takes 1 argument"})"},
      {{"call", "ChangeSkin", "--json-args", "[null]"},
       R"({"error": "DISP_E_TYPEMISMATCH", "hresult": -2147352571, "reason": "an argument of ChangeSkin cannot be read as the type it takes"})"},
      {{"call", "SelectGamePath", "--json-args", "[4294967296]"},
       R"({"error": "DISP_E_OVERFLOW", "hresult": -2147352566, "reason": "a number given to SelectGamePath is outside the 32-bit range"})"},
  };
  for (const auto& [words, line] : cases) {
    const auto outcome = Ctl(words);
    EXPECT_EQ(outcome.status, 3) << words[1];
    EXPECT_EQ(outcome.out, line + "\n") << words[1];
  }
}

TEST_F(WendrakeCtl, UsageErrorsExitWithTwo) {
  // --json-args must be followed by one complete JSON array and nothing after it.
  const std::vector<std::string> cases[] = {
      {},
      {"call"},
      {"--bogus", "call", "GetPluginCount"},
      {"call", "GetPluginCount", "--json-args"},
      {"call", "GetPluginCount", "--json-args", "{\"a\": 1}"},
      {"call", "GetPluginCount", "--json-args", "[1,"},
      {"call", "GetPluginCount", "--json-args", "[]", "extra"},
      // Nested deeper than any page could mean: refused, not a crash.
      {"call", "ShowMsgBox", "--json-args", std::string(12000, '[') + std::string(12000, ']')},
      {"call", "ShowMsgBox", "--json-args", "[" + std::string(100, '[') + std::string(100, ']') + "]"},
  };
  for (const auto& words : cases) {
    const auto outcome = Ctl(words);
    // Usage errors keep standard output empty and explain themselves on standard error.
    EXPECT_EQ(outcome.status, 2);
    EXPECT_TRUE(outcome.out.empty());
    EXPECT_FALSE(outcome.err.empty());
  }
  // --root given with no value.
  EXPECT_EQ(testing::RunProcess({WENDRAKECTL_PATH, "--root"}).status, 2);
}

// A newcomer's first tries: each prints what the tool does, to standard output.
TEST_F(WendrakeCtl, HelpAndVersionAnswerWithoutError) {
  // Help works in every spelling and after a --root.
  const std::vector<std::string> tries[] = {{"--help"}, {"-h"}, {"help"}, {"--root", "/x", "--help"}};
  for (const auto& words : tries) {
    const auto outcome = Ctl(words);
    EXPECT_EQ(outcome.status, 0) << words[0];
    EXPECT_TRUE(outcome.err.empty()) << outcome.err;
    // Help lists the subcommands and each page method with its argument types, one per indented
    // line.
    for (const char* part : {"usage: wendrakectl", "backups restore", "feed build DIR [--expires DAYS]", "feeds add URL PUBKEY-FILE",
                             "  UnzipPlugin text text\n", "  LoginToChangePlugName\n", "  SelectGamePath integer\n"})
      EXPECT_NE(outcome.out.find(part), std::string::npos) << part;
  }
  const auto version = Ctl({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "wendrakectl 0.1.0\n");
}

TEST_F(WendrakeCtl, DefaultRootIsTheTreeAroundTheProgram) {
  // Copied into root/bin and run without --root, it reads the 0.1.0 set in SetUp. This shows it
  // took the folder above bin as its root.
  const auto copy = installation.Root() / "bin" / "wendrakectl";
  std::filesystem::copy_file(WENDRAKECTL_PATH, copy);
  const auto outcome = testing::RunProcess({copy.string(), "call", "GetLocalProgVer"});
  EXPECT_EQ(outcome.out, "{\"result\": \"0.1.0\", \"events\": []}\n");
}

}  // namespace
}  // namespace wendrake
