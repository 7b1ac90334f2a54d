// What a screen reader hears of the product's main page: the installed program
// with its own pages, logged in from the login page as a player does, read over
// AT-SPI on a test's own accessibility bus the way Orca reads it.
#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ProgramFixture.h"
#include "harness/AccessibilityBus.h"
#include "harness/AccessibleTree.h"
#include "harness/DrawnWindow.h"
#include "harness/ProgramProcess.h"
#include "harness/Screenshot.h"
#include "harness/SyntheticUserInput.h"
#include "harness/TestSession.h"
#include "harness/TopLevelWindows.h"
#include "harness/Wait.h"
#include "support/ProcessRun.h"
#include "support/TempInstallation.h"

namespace wendrake::programtest {
namespace {

namespace fs = std::filesystem;

class MainPageToAScreenReader : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto install = testing::RunProcess({WENDRAKE_CMAKE_COMMAND, "--install", WENDRAKE_BUILD_DIR, "--prefix", tree.Root().string()});
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    // The version as the product's installer writes it.
    tree.MakeGameFolder({{"Home", tree.Root().string()}, {"Version", WENDRAKE_VERSION}, {"Skin", "1"}});
  }
  void TearDown() override {
    if (run) {
      run->Signal(SIGTERM);
      run->WaitForEnd();
    }
  }

  std::optional<TopLevel> Shown(int width, int height) { return WaitForDrawnWindow(run->Pid(), width, height); }

  // Starts the program and logs in with the keyboard on the product's login page.
  std::optional<TopLevel> StartAndLogIn() {
    run = std::make_unique<ProgramProcess>(tree.Root() / "bin/wendrake", session.Environment("", bus.Address()), tree.Root() / "run.out");
    const auto login = Shown(kLoginWidth, kLoginHeight);
    if (!login) return std::nullopt;
    // With no window manager, the keyboard goes to the window under the pointer.
    MovePointer(login->x + login->width / 2, login->y + 8);
    const std::string empty = LookAt(login->x, login->y, login->width, login->height);
    TypeText("alice");
    if (!WaitUntilDrawn(login->x, login->y, login->width, login->height, empty)) return std::nullopt;
    PressKey(XK_Return);
    return Shown(kMainWidth, kMainHeight);
  }

  std::string Output() const { return tree.ReadFile("run.out"); }

  testing::TempInstallation tree;
  TestSession session{tree.Root() / "session"};
  AccessibilityBus bus;
  std::unique_ptr<ProgramProcess> run;
};

// A part of the page, known by its element, and every text it shows.
struct Region {
  const char* what;
  const char* tag;
  std::vector<std::string> texts;
};

bool Says(const std::vector<std::string>& texts, const std::string& text) { return std::find(texts.begin(), texts.end(), text) != texts.end(); }

TEST_F(MainPageToAScreenReader, HearsEveryTextOfTheFooterAndTheAddOnTable) {
  const Region regions[] = {
      {"footer", "footer", {std::string("版本 ") + WENDRAKE_VERSION, "官方网站", "注册账号"}},
      // The last header is hidden from sight, not from screen readers.
      {"add-on table", "table", {"插件", "已安装", "最新版本", "状态", "操作"}},
  };
  ASSERT_TRUE(StartAndLogIn()) << Describe(ManagedTopLevelsOf(run->Pid())) << Output();

  // The page's objects come from the web process a moment after it draws.
  std::optional<Accessible> tree;
  std::string error;
  const auto heard = [&](const Region& region) {
    if (!tree) return false;
    const auto found = tree->FindAll([&](const Accessible& object) { return object.Attribute("tag") == region.tag; });
    if (found.size() != 1) return false;
    const auto texts = found.front()->Texts();
    return std::all_of(region.texts.begin(), region.texts.end(), [&](const std::string& text) { return Says(texts, text); });
  };
  RunUntil([&] {
    tree = ReadAccessibleTree(bus.Address(), run->Pid(), &error);
    return std::all_of(std::begin(regions), std::end(regions), heard);
  });
  ASSERT_TRUE(tree) << error << Output();
  for (const auto& region : regions) {
    const auto found = tree->FindAll([&](const Accessible& object) { return object.Attribute("tag") == region.tag; });
    ASSERT_EQ(found.size(), 1u) << "one " << region.what << " in:\n" << tree->Describe();
    const auto texts = found.front()->Texts();
    for (const auto& text : region.texts)
      EXPECT_TRUE(Says(texts, text)) << "the " << region.what << " does not say \"" << text << "\":\n" << found.front()->Describe();
  }
}

}  // namespace
}  // namespace wendrake::programtest
