// The page set players see, driven in the installed program as a player drives
// it: the keyboard (Tab, Space, Enter, typing) and the desktop's file chooser.
// What the pages did is read where it lands: the catalogue, the add-on folder,
// the settings, the started game; what they said, as a screen reader hears it.
// Screenshots of each page in each skin are kept.
#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ProgramFixture.h"
#include "harness/AccessibilityBus.h"
#include "harness/AccessibleTree.h"
#include "harness/CompositingManager.h"
#include "harness/DrawnWindow.h"
#include "harness/ProgramProcess.h"
#include "harness/Screenshot.h"
#include "harness/SyntheticUserInput.h"
#include "harness/SystemTray.h"
#include "harness/TestSession.h"
#include "harness/Wait.h"
#include "harness/WindowLooks.h"
#include "support/ProcessRun.h"
#include "support/SignifyKey.h"
#include "support/TempInstallation.h"
#include "support/ZipBuilder.h"

namespace wendrake::programtest {
namespace {

namespace fs = std::filesystem;

constexpr int kGameWidth = 520, kGameHeight = 204;

// Where the main page's controls stand in its tab order, with the offered add-ons
// RiftMeter (installed, older), QuestHelper (installed), MapPlus and ChatTabs.
constexpr int kTabStart = 3, kTabGameLocation = 4, kTabLightSkin = 6, kTabChosenPackage = 8, kTabUpdateRiftMeter = 10, kTabRemoveQuestHelper = 12,
              kTabInstallMapPlus = 13;
// Once an add-on has an earlier version, its row ends in a button that lists them:
// RiftMeter's after its update (delete, earlier versions), QuestHelper's after its
// removal (install, earlier versions), which puts MapPlus's install one further.
constexpr int kTabRiftMeterVersions = 11, kTabInstallMapPlusAfterRemovingQuestHelper = 14;
// The close button of the main page, in the window's top drag band.
constexpr int kCloseButtonX = 890, kCloseButtonY = 21;
// The login dialog's close button, in its drag band.
constexpr int kLoginCloseButtonX = 348, kLoginCloseButtonY = 15;

class PageSet : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto install = testing::RunProcess({WENDRAKE_CMAKE_COMMAND, "--install", WENDRAKE_BUILD_DIR, "--prefix", tree.Root().string()});
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    // A game in a Wine prefix of the player's home, with a stand-in patcher in the
    // case its installer gave it.
    tree.WriteFile(home / "Games/rift/system.reg", "WINE REGISTRY Version 2\n");
    patcher = tree.WriteFile(game / "RiftPatchChinese.exe", "#!/bin/sh\necho started >> \"$(dirname \"$0\")/game-started.log\"\n");
    fs::permissions(patcher, fs::perms::owner_all);
    for (const auto& [folder, version] : {std::pair{"RiftMeter", "1.0"}, std::pair{"QuestHelper", "2.1"}})
      tree.WriteFile(addOns / folder / "RiftAddon.txt", std::string("## Version: ") + version + "\n");
    tree.WriteFile("update_info.xml",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<Wendrake>\r\n    <plugin>\r\n"
                   "        <item pid=\"1719\" ver=\"1.0\" PlugName=\"RiftMeter\" />\r\n"
                   "        <item pid=\"1720\" ver=\"2.1\" PlugName=\"QuestHelper\" />\r\n    </plugin>\r\n</Wendrake>\r\n");
    tree.WriteFile("update.xml",
                   "<Wendrake><plugin>"
                   "<item pid=\"1719\" ver=\"1.2\" PlugName=\"RiftMeter\" name=\"伤害统计\" />"
                   "<item pid=\"1720\" ver=\"2.1\" PlugName=\"QuestHelper\" name=\"任务助手\" />"
                   "<item pid=\"1721\" ver=\"0.9\" PlugName=\"MapPlus\" name=\"地图增强\" />"
                   "<item pid=\"1722\" ver=\"1.0\" PlugName=\"ChatTabs\" name=\"聊天标签\" />"
                   "</plugin></Wendrake>");
    for (const auto& [folder, version] : {std::pair{"RiftMeter", "1.2"}, std::pair{"MapPlus", "0.9"}, std::pair{"ChatTabs", "1.0"}})
      testing::WriteZip(tree.Root() / "Temp" / (std::string(folder) + ".zip"),
                        {testing::ZipEntrySpec::File(std::string(folder) + "/RiftAddon.toc", std::string("## Version: ") + version + "\n")});
    // A package the player downloaded, in the desktop's download folder.
    tree.WriteFile(session.Folder() / "config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n");
    fs::create_directories(home / "Downloads");
    testing::WriteZip(home / "Downloads/Extra.zip", {testing::ZipEntrySpec::File("Extra/RiftAddon.toc", "## Title: Extra\n")});
    UseSkin("1");
  }
  void TearDown() override {
    if (run) {
      run->Signal(SIGTERM);
      run->WaitForEnd();
    }
    if (HasFailure()) SaveScreenshot(fs::path(WENDRAKE_SCREENSHOT_DIR) / (TestName() + ".failure.png"));
  }

  void UseSkin(const std::string& skin) {
    tree.WriteHive({{"PluginPath", game.string() + "/"}, {"Home", tree.Root().string()}, {"Version", "0.1.0"}, {"Skin", skin}});
  }
  std::string TestName() const {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    for (char& c : name)
      if (c == '/' || c == ' ') c = '_';
    return name;
  }
  void Shot(std::string page) {
    for (char& c : page)
      if (c == ' ') c = '-';
    SaveScreenshot(fs::path(WENDRAKE_SCREENSHOT_DIR) / (TestName() + "." + page + ".png"));
  }

  // The one mapped window of this size, once its page has drawn.
  std::optional<TopLevel> Shown(int width, int height) {
    const std::optional<TopLevel> shown = WaitForDrawnWindow(run->Pid(), width, height);
    if (shown) MovePointer(shown->x + shown->width / 2, shown->y + 8);
    return shown;
  }
  bool Gone(int width, int height) {
    return RunUntil([&] {
      for (const auto& window : ManagedTopLevelsOf(run->Pid()))
        if (window.mapped && window.width == width && window.height == height) return false;
      return true;
    });
  }

  // Starts the program and logs in from the login page with the keyboard.
  std::optional<TopLevel> StartAndLogIn() {
    Launch();
    const auto login = Shown(kLoginWidth, kLoginHeight);
    if (!login) return std::nullopt;
    Shot("login");
    LogInFrom(*login);
    const auto main = Shown(kMainWidth, kMainHeight);
    if (main) MovePointer(main->x + main->width / 2, main->y + 60);
    return main;
  }
  void Launch() {
    if (run) {
      run->Signal(SIGTERM);
      run->WaitForEnd();
    }
    run = std::make_unique<ProgramProcess>(tree.Root() / "bin/wendrake", session.Environment("", bus ? bus->Address() : ""),
                                           tree.Root() / ("run-" + std::to_string(++starts) + ".out"));
  }
  // Programs started from now on can be read as a screen reader reads them.
  void ListenAsAScreenReader() { bus = std::make_unique<AccessibilityBus>(); }
  // Types a name into the shown login dialog and, as a player does, Enter once it shows.
  void LogInFrom(const TopLevel& login) {
    const std::string empty = LookAt(login.x, login.y, login.width, login.height);
    TypeText("alice");
    EXPECT_TRUE(WaitUntilDrawn(login.x, login.y, login.width, login.height, empty)) << "the name did not show";
    PressKey(XK_Return);
  }
  void Tabs(int count) {
    for (int i = 0; i < count; ++i) PressKey(XK_Tab);
  }
  // The message box the last step raised: looked at, then closed with Enter.
  bool AcknowledgeMessage(const std::string& shot = "") {
    if (!Shown(kBoxWidth, kBoxHeight)) return false;
    if (!shot.empty()) Shot(shot);
    PressKey(XK_Return);
    return Gone(kBoxWidth, kBoxHeight);
  }
  bool BoxShown() const {
    for (const auto& window : ManagedTopLevelsOf(run->Pid()))
      if (window.mapped && window.width == kBoxWidth && window.height == kBoxHeight) return true;
    return false;
  }

  // The program's windows as a screen reader reads them now.
  std::optional<Accessible> Heard() const { return ReadAccessibleTree(bus->Address(), run->Pid()); }
  // The main page's element with this id.
  std::optional<Accessible> Heard(const std::string& id) const {
    const auto page = Heard();
    if (!page) return std::nullopt;
    const auto found = page->FindAll([&](const Accessible& object) { return object.Attribute("id") == id; });
    if (found.size() != 1) return std::nullopt;
    return *found.front();
  }
  static bool Says(const Accessible& object, const std::string& text) {
    const auto texts = object.Texts();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }
  // The notice is a status that screen readers announce without cutting in.
  static bool Announced(const Accessible& notice) { return notice.Attribute("xml-roles") == "status" && notice.Attribute("live") == "polite"; }
  static std::string Described(const std::optional<Accessible>& object) { return object ? object->Describe() : "(not read)"; }

  // A success as the page tells it: its notice says so, and no message box
  // shows meanwhile (one would hold the page up, and its notice with it).
  ::testing::AssertionResult Notified(const std::string& text, const std::string& shot = "") {
    std::optional<Accessible> notice;
    bool boxed = false;
    RunUntil([&] {
      boxed = boxed || BoxShown();
      notice = Heard("notice");
      return boxed || (notice && Says(*notice, text));
    });
    if (boxed) return ::testing::AssertionFailure() << "a message box showed for \"" << text << "\"";
    if (!notice || !Says(*notice, text)) return ::testing::AssertionFailure() << "the notice did not say \"" << text << "\":\n" << Described(notice);
    if (!Announced(*notice)) return ::testing::AssertionFailure() << "the notice is not a polite status:\n" << Described(notice);
    if (!shot.empty()) Shot(shot);
    return ::testing::AssertionSuccess();
  }
  // Unless the keyboard is on it, a notice goes away by itself after a few seconds.
  ::testing::AssertionResult NoticeGoesByItself(const std::string& text) {
    std::optional<Accessible> notice;
    bool boxed = false;
    const bool gone = RunUntil(
        [&] {
          boxed = boxed || BoxShown();
          notice = Heard("notice");
          return notice && !Says(*notice, text);
        },
        15);
    if (boxed) return ::testing::AssertionFailure() << "a message box showed";
    if (!gone) return ::testing::AssertionFailure() << "the notice stayed:\n" << Described(notice);
    return ::testing::AssertionSuccess();
  }
  // The desktop's file chooser, opened by the page: the program's one other window.
  bool ChooseInFileChooser(const std::string& name) {
    std::optional<TopLevel> chooser;
    RunUntil(
        [&] {
          for (const auto& window : ManagedTopLevelsOf(run->Pid()))
            if (window.mapped && window.width != kMainWidth && window.width != kLoginWidth && window.width != kBoxWidth && window.width != kGameWidth)
              chooser = window;
          return chooser.has_value();
        },
        20);
    if (!chooser) return false;
    WaitUntilDrawn(chooser->x, chooser->y, chooser->width, chooser->height);
    MovePointer(chooser->x + chooser->width / 2, chooser->y + chooser->height / 2);
    PressControlKey(XK_l);
    TypeText(name);
    PressKey(XK_Return);
    return RunUntil([&] {
      for (const auto& window : ManagedTopLevelsOf(run->Pid()))
        if (window.id == chooser->id && window.mapped) return false;
      return true;
    });
  }
  std::string Catalogue() const { return tree.ReadFile("update_info.xml"); }

  testing::TempInstallation tree;
  TestSession session{tree.Root() / "session"};
  const fs::path home = session.Folder() / "home";
  const fs::path game = home / "Games/rift/drive_c/Rift";
  const fs::path addOns = game / "Interface/AddOns";
  fs::path patcher;
  std::unique_ptr<AccessibilityBus> bus;
  std::unique_ptr<ProgramProcess> run;
  int starts = 0;
};

TEST_F(PageSet, TheKeyboardAloneRemovesInstallsAndUpdatesAddOns) {
  struct Step {
    const char* what;
    int tabs;
    const char* notice;
    bool undoable;  // the notice offers an undo, where the keyboard goes
    std::function<bool()> done;
  };
  const Step steps[] = {
      {"remove QuestHelper", kTabRemoveQuestHelper, "已删除：任务助手", true,
       [this] { return !fs::exists(addOns / "QuestHelper") && Catalogue().find("1720") == std::string::npos; }},
      {"install MapPlus from Temp", kTabInstallMapPlusAfterRemovingQuestHelper, "已安装：地图增强", false,
       [this] {
         return fs::exists(addOns / "MapPlus/RiftAddon.toc") &&
                Catalogue().find("pid=\"1721\" ver=\"0.9\" PlugName=\"MapPlus\"") != std::string::npos &&
                !fs::exists(tree.Root() / "Temp/MapPlus.zip");
       }},
      {"update RiftMeter", kTabUpdateRiftMeter, "已更新：伤害统计", false,
       [this] {
         return tree.ReadFile(addOns / "RiftMeter/RiftAddon.toc") == "## Version: 1.2\n" &&
                Catalogue().find("pid=\"1719\" ver=\"1.2\"") != std::string::npos;
       }},
  };
  ListenAsAScreenReader();
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    ASSERT_TRUE(StartAndLogIn());
    Tabs(step.tabs);
    PressKey(XK_space);
    EXPECT_TRUE(Notified(step.notice, std::string("notice-") + step.what));
    EXPECT_TRUE(RunUntil(step.done)) << Catalogue();
    // A notice the keyboard is on stays: it goes once the keyboard moves on.
    if (step.undoable) Tabs(1);
    EXPECT_TRUE(NoticeGoesByItself(step.notice));
  }
  ASSERT_TRUE(Shown(kMainWidth, kMainHeight));
  Shot("main-after");
}

// The add-on manager keeps what an update replaced: the player puts it back from
// the add-on's earlier versions, files and catalogued version alike.
TEST_F(PageSet, AnUpdatedAddOnIsPutBackToItsEarlierVersion) {
  ListenAsAScreenReader();
  ASSERT_TRUE(StartAndLogIn());
  Tabs(kTabUpdateRiftMeter);
  PressKey(XK_space);
  EXPECT_TRUE(Notified("已更新：伤害统计"));
  ASSERT_TRUE(RunUntil([&] { return Catalogue().find("pid=\"1719\" ver=\"1.2\"") != std::string::npos; })) << Catalogue();

  ASSERT_TRUE(StartAndLogIn());
  Tabs(kTabRiftMeterVersions);
  PressKey(XK_space);
  const auto main = Shown(kMainWidth, kMainHeight);
  ASSERT_TRUE(main);
  Shot("earlier-versions");
  // The list opens right under the add-on's row: its one version is next.
  Tabs(1);
  PressKey(XK_space);
  EXPECT_TRUE(Notified("已恢复：伤害统计（版本 1.0）", "notice-restored"));
  EXPECT_TRUE(RunUntil([&] { return Catalogue().find("pid=\"1719\" ver=\"1.0\"") != std::string::npos; })) << Catalogue();
  // Switched on at login, as it was when the update replaced it.
  EXPECT_EQ(tree.ReadFile(addOns / "RiftMeter/RiftAddon.toc"), "## Version: 1.0\n");
  // The restore is itself undoable: the update is now the earlier version.
  const auto listed =
      testing::RunProcess({(tree.Root() / "bin/wendrakectl").string(), "--root", tree.Root().string(), "backups", "list", "RiftMeter"});
  EXPECT_NE(listed.out.find("\tRiftMeter\t1.2\t"), std::string::npos) << listed.out << listed.err;
}

// After a removal the keyboard stands on the undo its notice offers, which puts
// the folder and its catalogue item back; the keyboard goes on at the add-on's row.
TEST_F(PageSet, ARemovalIsUndoneFromTheKeyboard) {
  ListenAsAScreenReader();
  ASSERT_TRUE(StartAndLogIn());
  Tabs(kTabRemoveQuestHelper);
  PressKey(XK_space);
  EXPECT_TRUE(Notified("已删除：任务助手"));
  ASSERT_TRUE(RunUntil([&] { return !fs::exists(addOns / "QuestHelper"); }));
  Shot("removed");
  PressKey(XK_space);
  EXPECT_TRUE(Notified("已恢复：任务助手（版本 2.1）"));
  EXPECT_TRUE(RunUntil([&] { return Catalogue().find("pid=\"1720\" ver=\"2.1\" PlugName=\"QuestHelper\"") != std::string::npos; })) << Catalogue();
  EXPECT_EQ(tree.ReadFile(addOns / "QuestHelper/RiftAddon.toc"), "## Version: 2.1\n");
  std::optional<Accessible> page;
  EXPECT_TRUE(RunUntil([&] {
    page = Heard();
    const auto focused = page ? page->FindAll([](const Accessible& object) { return object.states.count("focused") > 0; })
                              : std::vector<const Accessible*>{};
    return std::any_of(focused.begin(), focused.end(), [](const Accessible* object) { return object->name == "删除 任务助手"; });
  })) << "the keyboard is not on the restored add-on's 删除:\n"
      << Described(page);
}

// A failure stops the player with a message box and stays in the status line;
// a later success is only a notice, and the failure leaves the status line.
TEST_F(PageSet, AFailureIsAMessageBoxAndALaterSuccessANoticeThatClearsIt) {
  tree.WriteFile("Temp/MapPlus.zip", "not a package");
  ListenAsAScreenReader();
  ASSERT_TRUE(StartAndLogIn());
  Tabs(kTabInstallMapPlus);
  PressKey(XK_space);
  EXPECT_TRUE(AcknowledgeMessage("message-broken-package")) << "the failure did not stop the player";
  std::optional<Accessible> status;
  const auto statusSays = [&](const std::string& start) {
    status = Heard("status");
    const auto texts = status ? status->Texts() : std::vector<std::string>{};
    return texts.size() == 1 && texts.front().rfind(start, 0) == 0;
  };
  EXPECT_TRUE(RunUntil([&] { return statusSays("安装失败：地图增强"); })) << Described(status);
  EXPECT_FALSE(fs::exists(addOns / "MapPlus"));

  testing::WriteZip(tree.Root() / "Temp/MapPlus.zip", {testing::ZipEntrySpec::File("MapPlus/RiftAddon.toc", "## Version: 0.9\n")});
  // The list, drawn anew, kept the keyboard on 安装.
  PressKey(XK_space);
  EXPECT_TRUE(Notified("已安装：地图增强", "notice-installed-after-a-failure"));
  EXPECT_TRUE(RunUntil([&] { return fs::exists(addOns / "MapPlus/RiftAddon.toc"); }));
  status = Heard("status");
  EXPECT_TRUE(status && status->Texts().empty()) << "the failure stayed:\n" << Described(status);
  EXPECT_TRUE(NoticeGoesByItself("已安装：地图增强"));
}

TEST_F(PageSet, APackageChosenOnTheDiskInstallsUnderItsOwnPid) {
  ListenAsAScreenReader();
  ASSERT_TRUE(StartAndLogIn());
  Tabs(kTabChosenPackage);
  PressKey(XK_space);
  ASSERT_TRUE(ChooseInFileChooser("Extra.zip"));
  EXPECT_TRUE(Notified("已安装：Extra"));
  EXPECT_TRUE(RunUntil([&] { return fs::exists(addOns / "Extra/RiftAddon.toc"); }));
  EXPECT_NE(Catalogue().find("pid=\"local-Extra\" ver=\"local\" PlugName=\"Extra\""), std::string::npos) << Catalogue();
  EXPECT_TRUE(fs::exists(home / "Downloads/Extra.zip")) << "the chosen file stays";
}

TEST_F(PageSet, TheGameLocationRefusesAWrongPathAndStartsTheGameChosenWithBrowse) {
  ASSERT_TRUE(StartAndLogIn());
  Tabs(kTabStart);
  PressKey(XK_space);
  ASSERT_TRUE(Shown(kGameWidth, kGameHeight)) << "no game-location dialog";
  TypeText("/tmp/nothing.exe");
  PressKey(XK_Return);
  EXPECT_TRUE(AcknowledgeMessage("message-1011"));
  EXPECT_EQ(tree.ReadFile("registry.reg").find("OsmarGamePath"), std::string::npos) << "a wrong path was stored";
  ASSERT_TRUE(Shown(kGameWidth, kGameHeight));
  // From the path field to the browse button; the chooser opens where the game is.
  Tabs(1);
  PressKey(XK_space);
  ASSERT_TRUE(ChooseInFileChooser("RiftPatchChinese.exe"));
  ASSERT_TRUE(Shown(kGameWidth, kGameHeight));
  PressKey(XK_Return);
  EXPECT_TRUE(RunUntil([&] { return fs::exists(game / "game-started.log"); })) << "the game was not started";
  EXPECT_NE(tree.ReadFile("registry.reg").find(patcher.string()), std::string::npos);
  EXPECT_TRUE(Gone(kGameWidth, kGameHeight));
}

// A patcher whose Wine fails at once: the window comes back and says what failed,
// and the log has what the patcher printed.
TEST_F(PageSet, AGameThatEndsAtOnceBringsTheWindowBackWithWhatFailed) {
  const fs::path broken = tree.WriteFile(game / "broken.sh", "#!/bin/sh\necho 'wine: could not load kernel32.dll, status c0000135' >&2\nexit 1\n");
  fs::permissions(broken, fs::perms::owner_all);
  tree.WriteHive({{"PluginPath", game.string() + "/"}, {"Home", tree.Root().string()}, {"Skin", "1"}, {"OsmarGamePath", broken.string()}});
  ASSERT_TRUE(StartAndLogIn());
  Tabs(kTabStart);
  PressKey(XK_space);
  EXPECT_TRUE(AcknowledgeMessage("message-ended-at-once")) << "the player was not told";
  EXPECT_TRUE(Shown(kMainWidth, kMainHeight)) << "the window did not come back";
  const std::string log = tree.ReadFile(session.StateHome() / "wendrake/wendrake.log");
  EXPECT_NE(log.find("wine: could not load kernel32.dll"), std::string::npos) << log;
}

TEST_F(PageSet, AChosenSkinIsAppliedAndKeptForTheNextStart) {
  ASSERT_TRUE(StartAndLogIn());
  const auto main = Shown(kMainWidth, kMainHeight);
  ASSERT_TRUE(main);
  const std::string before = LookAt(main->x, main->y, main->width, main->height);
  Tabs(kTabLightSkin);
  PressKey(XK_space);
  EXPECT_TRUE(WaitUntilDrawn(main->x, main->y, main->width, main->height, before)) << "the page did not change";
  EXPECT_NE(tree.ReadFile("registry.reg").find("\"Skin\"=\"2\""), std::string::npos);
  ASSERT_TRUE(StartAndLogIn());
  EXPECT_NE(tree.ReadFile("registry.reg").find("\"Skin\"=\"2\""), std::string::npos);
  Shot("main-after-restart");
}

// The header is the window's drag band: a click there is still a click.
TEST_F(PageSet, TheMouseClosesTheWindowWithTheButtonInItsDragBand) {
  // The window goes to the notification area only where there is one.
  SystemTray tray;
  ASSERT_TRUE(tray.Owned());
  const auto main = StartAndLogIn();
  ASSERT_TRUE(main);
  Click(main->x + kCloseButtonX, main->y + kCloseButtonY, 1);
  EXPECT_TRUE(Gone(kMainWidth, kMainHeight)) << "the window stayed";
}

// The login dialog's ways out: nothing stands behind it, so each ends the program
// as ExitInstance does, before any add-on was switched on.
TEST_F(PageSet, TheLoginDialogEndsTheProgramWithoutALogin) {
  const struct {
    const char* way;
    std::function<void(const TopLevel& login)> leave;
  } ways[] = {
      {"Escape", [](const TopLevel&) { PressKey(XK_Escape); }},
      // From the name field: password, remember, register, quit.
      {"the quit button",
       [this](const TopLevel&) {
         Tabs(4);
         PressKey(XK_space);
       }},
      {"the close button in the drag band", [](const TopLevel& login) { Click(login.x + kLoginCloseButtonX, login.y + kLoginCloseButtonY, 1); }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.way);
    run = std::make_unique<ProgramProcess>(tree.Root() / "bin/wendrake", session.Environment(),
                                           tree.Root() / ("run-" + std::to_string(++starts) + ".out"));
    const auto login = Shown(kLoginWidth, kLoginHeight);
    ASSERT_TRUE(login);
    if (std::string(way.way) == "Escape") Shot("login");
    way.leave(*login);
    ASSERT_TRUE(run->WaitForEnd()) << "the program did not end";
    EXPECT_EQ(DescribeStatus(run->WaitStatus()), "killed by signal 9");
    EXPECT_TRUE(fs::exists(addOns / "RiftMeter/RiftAddon.txt"));
    EXPECT_TRUE(fs::exists(addOns / "QuestHelper/RiftAddon.txt"));
    run.reset();
  }
}

// Every page at its size in each skin, for a person to look at.
class PageSetSkins : public PageSet, public ::testing::WithParamInterface<const char*> {};

TEST_P(PageSetSkins, EveryPageIsShown) {
  UseSkin(GetParam());
  ASSERT_TRUE(StartAndLogIn());
  Shot("main");
  Tabs(kTabStart);
  PressKey(XK_space);
  ASSERT_TRUE(Shown(kGameWidth, kGameHeight));
  Shot("run_game");
  PressKey(XK_Return);
  EXPECT_TRUE(AcknowledgeMessage("error"));
  ASSERT_TRUE(Shown(kGameWidth, kGameHeight));
  PressKey(XK_Escape);
  EXPECT_TRUE(Gone(kGameWidth, kGameHeight)) << "Escape leaves the dialog";
  // From "开始游戏" to "更改游戏位置…": with no location yet, the program's dialog asks.
  Tabs(kTabGameLocation - kTabStart);
  PressKey(XK_space);
  ASSERT_TRUE(Shown(kGameWidth, kGameHeight)) << "no game-location dialog";
  Shot("select_game");
  PressKey(XK_Escape);
  EXPECT_TRUE(Gone(kGameWidth, kGameHeight));
}

// The colours the skin's pages are mostly made of: the page, panels and bands.
std::vector<Rgb> SkinColours(const std::string& skin) {
  if (skin == "2") return {{0xf6, 0xf4, 0xee}, {0xff, 0xff, 0xff}, {0xe5, 0xe0, 0xd2}};
  if (skin == "3") return {{0x0f, 0x26, 0x22}, {0x14, 0x30, 0x29}, {0x1b, 0x3f, 0x36}};
  return {{0x1b, 0x20, 0x30}, {0x22, 0x28, 0x39}, {0x2b, 0x32, 0x46}};
}

// Whether most of the look's points show one of these colours.
bool Mostly(const Look& look, const std::vector<Rgb>& colours) {
  int matching = 0;
  for (const Rgb& pixel : look)
    for (const Rgb& colour : colours)
      if (pixel.Near(colour, 2)) {
        ++matching;
        break;
      }
  return 2 * matching > static_cast<int>(look.size());
}

// From the moment a window maps, what it shows is its page's: never the empty
// window GTK paints while the page has not drawn yet.
TEST_P(PageSetSkins, EveryWindowShowsItsPageFromItsFirstFrame) {
  UseSkin(GetParam());
  const std::vector<Rgb> skin = SkinColours(GetParam()), gtk = {GtkWindowBackground()};
  ASSERT_FALSE(Mostly(Look(1, gtk[0]), skin)) << "GTK's background " << Describe(gtk[0]) << " is the skin's own";
  const auto showsPage = [&](const Look& look) { return Mostly(look, skin); };
  const auto expectNoEmptyLook = [&](const std::string& window, const std::vector<Look>& looks) {
    ASSERT_FALSE(looks.empty()) << window << " was not mapped";
    EXPECT_TRUE(showsPage(looks.back())) << window << " never showed its page";
    int empty = 0, first = -1;
    for (size_t at = 0; at < looks.size(); ++at)
      if (Mostly(looks[at], gtk)) {
        ++empty;
        if (first < 0) first = static_cast<int>(at);
      }
    EXPECT_EQ(empty, 0) << window << ": " << empty << " of " << looks.size() << " looks from the map on (the first: look " << first
                        << ") show GTK's background " << Describe(gtk[0]);
  };

  Launch();
  expectNoEmptyLook("the login dialog", LooksFromMap(run->Pid(), kLoginWidth, kLoginHeight, showsPage));
  const auto login = Shown(kLoginWidth, kLoginHeight);
  ASSERT_TRUE(login);
  LogInFrom(*login);
  expectNoEmptyLook("the main window", LooksFromMap(run->Pid(), kMainWidth, kMainHeight, showsPage));
}

INSTANTIATE_TEST_SUITE_P(Skins, PageSetSkins, ::testing::Values("1", "2", "3"));

// Where a compositing manager runs, the corners are the page's own, anti-aliased
// over what is behind the window; without one (before it starts, once it has
// stopped) the window's 1-bit shape cuts them.
TEST_F(PageSet, CornersAreSmoothWhileACompositingManagerRuns) {
  constexpr int kCorner = 6;
  ColouredBackground background({255, 0, 0});
  Launch();
  const auto login = Shown(kLoginWidth, kLoginHeight);
  ASSERT_TRUE(login);
  // Partly the red behind and partly the dark page: only an alpha channel mixes them.
  const auto blended = [](const std::vector<Rgb>& pixels) {
    for (const Rgb& pixel : pixels)
      if (pixel.r > 90 && pixel.r < 235 && 2 * pixel.g < pixel.r && 2 * pixel.b < pixel.r) return true;
    return false;
  };
  const auto describe = [](const std::vector<Rgb>& pixels) {
    std::string text;
    for (size_t at = 0; at < pixels.size(); ++at) text += (at % kCorner ? " " : "\n  ") + Describe(pixels[at]);
    return text;
  };

  struct Phase {
    const char* name;
    bool compositing;
  };
  std::optional<CompositingManager> manager;
  for (const Phase& phase : {Phase{"without", false}, Phase{"composited", true}, Phase{"after", false}}) {
    SCOPED_TRACE(phase.name);
    if (phase.compositing) {
      manager.emplace();
      ASSERT_TRUE(manager->Running()) << "xcompmgr did not start";
    } else {
      manager.reset();
    }
    std::vector<Rgb> pixels;
    const bool settled = RunUntil([&] {
      pixels = ScreenPixels(login->x, login->y, kCorner, kCorner);
      return Shaped(login->id) != phase.compositing && blended(pixels) == phase.compositing;
    });
    EXPECT_TRUE(settled) << "shaped: " << Shaped(login->id) << ", the top left corner:" << describe(pixels);
    // The very corner pixel lies mostly outside the outline, smooth or cut.
    EXPECT_TRUE(!pixels.empty() && pixels[0].r > 150 && pixels[0].g < 60 && pixels[0].b < 60)
        << "what is behind does not show at the very corner:" << describe(pixels);
    Shot(std::string("corners-") + phase.name);
  }
}

// The demo's flow: its RiftMeter package names its manifest as switched off. After
// the update, an exit and a new login, every add-on has one manifest, off once the
// program has ended and on once the player is logged in again.
TEST_F(PageSet, AnUpdateKeepsEveryAddOnSwitchingAcrossExitAndLogin) {
  testing::WriteZip(tree.Root() / "Temp/RiftMeter.zip", {testing::ZipEntrySpec::File("RiftMeter/RiftAddon.txt", "## Version: 1.2\n")});
  auto manifests = [&](const char* folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(addOns / folder)) names.insert(entry.path().filename().string());
    return names;
  };
  const std::set<std::string> on = {"RiftAddon.toc"}, off = {"RiftAddon.txt"};
  ListenAsAScreenReader();
  ASSERT_TRUE(StartAndLogIn());
  Tabs(kTabUpdateRiftMeter);
  PressKey(XK_space);
  EXPECT_TRUE(Notified("已更新：伤害统计"));
  ASSERT_TRUE(RunUntil([&] { return Catalogue().find("pid=\"1719\" ver=\"1.2\"") != std::string::npos; })) << Catalogue();
  EXPECT_EQ(manifests("RiftMeter"), on);
  EXPECT_EQ(tree.ReadFile(addOns / "RiftMeter/RiftAddon.toc"), "## Version: 1.2\n");

  run->Signal(SIGTERM);
  run->WaitForEnd();
  run.reset();
  for (const char* folder : {"RiftMeter", "QuestHelper"}) EXPECT_EQ(manifests(folder), off) << folder;

  ASSERT_TRUE(StartAndLogIn());
  EXPECT_TRUE(RunUntil([&] { return manifests("RiftMeter") == on && manifests("QuestHelper") == on; }));
}

// RiftMeter 1.3 from a signed feed: 更新 downloads it, verifies it and installs
// it; a package that is not the one the feed signed changes nothing and says so.
TEST_F(PageSet, UpdateDownloadsWhatAFeedOffersAndRefusesAPackageItDidNotSign) {
  struct Case {
    const char* what;
    bool tampered;
    std::string manifest;  // RiftMeter's switched-on manifest afterwards
    std::string catalogued;
    const char* notice;  // the success's; a failure is a message box
  };
  const Case cases[] = {
      {"signed package", false, "## Version: 1.3\n", "pid=\"1719\" ver=\"1.3\"", "已更新：伤害统计"},
      {"tampered package", true, "## Version: 1.0\n", "pid=\"1719\" ver=\"1.0\"", nullptr},
  };
  const fs::path publisher = tree.Root() / "publisher";
  const std::string ctl = (tree.Root() / "bin/wendrakectl").string();
  testing::SignifyKey key(tree.Root(), "publisher");
  fs::create_directories(publisher);
  testing::WriteZip(publisher / "RiftMeter.zip", {testing::ZipEntrySpec::File("RiftMeter/RiftAddon.txt", "## Version: 1.3\n")});
  tree.WriteFile(publisher / "addons.json",
                 R"({"feed": "test", "addons": [{"pid": "1719", "name": "伤害统计", "folder": "RiftMeter", "version": "1.3", "file": "RiftMeter.zip"}]})");
  const auto built = testing::RunProcess({ctl, "feed", "build", publisher.string()});
  ASSERT_EQ(built.status, 0) << built.err;
  key.SignFile(publisher / "feed.json");
  const auto added = testing::RunProcess({ctl, "--root", tree.Root().string(), "feeds", "add", "file://" + publisher.string() + "/", key.PublicKeyFile().string()});
  ASSERT_EQ(added.status, 0) << added.err;
  // What the player put there earlier is not what the feed offers.
  fs::remove(tree.Root() / "Temp/RiftMeter.zip");
  const std::string signedPackage = tree.ReadFile(publisher / "RiftMeter.zip");
  ListenAsAScreenReader();

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.tampered) {
      run->Signal(SIGTERM);
      run->WaitForEnd();
      run.reset();
      // The same length, other bytes.
      std::string bytes = signedPackage;
      bytes[bytes.size() / 2] ^= 1;
      tree.WriteFile(publisher / "RiftMeter.zip", bytes);
      const auto restored = testing::RunProcess({ctl, "--root", tree.Root().string(), "backups", "list", "RiftMeter"});
      const std::string id = restored.out.substr(0, restored.out.find('\t'));
      ASSERT_EQ(testing::RunProcess({ctl, "--root", tree.Root().string(), "backups", "restore", "RiftMeter", id}).status, 0);
    }
    ASSERT_TRUE(StartAndLogIn());
    // The page checks the feeds as it opens: the offer becomes the feed's.
    ASSERT_TRUE(RunUntil([&] { return tree.ReadFile("update.xml").find("ver=\"1.3\"") != std::string::npos; })) << tree.ReadFile("update.xml");
    Tabs(kTabUpdateRiftMeter);
    PressKey(XK_space);
    if (c.notice)
      EXPECT_TRUE(Notified(c.notice, std::string("notice-") + c.what));
    else
      EXPECT_TRUE(AcknowledgeMessage(std::string("message-") + c.what)) << "no message told the player";
    EXPECT_TRUE(RunUntil([&] { return Catalogue().find(c.catalogued) != std::string::npos; })) << Catalogue();
    EXPECT_EQ(tree.ReadFile(addOns / "RiftMeter/RiftAddon.toc"), c.manifest);
    EXPECT_FALSE(fs::exists(addOns / "RiftMeter/RiftAddon.txt"));
    EXPECT_FALSE(fs::exists(tree.Root() / "Temp/RiftMeter.zip"));
    ASSERT_TRUE(Shown(kMainWidth, kMainHeight));
    Shot(std::string("main-after-") + c.what);
  }
}

}  // namespace
}  // namespace wendrake::programtest
