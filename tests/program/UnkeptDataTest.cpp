// A system-wide installation whose player's data folder cannot keep anything: the
// start says so in a plain message box that names the folder and the reason, and
// once the player has closed it the program goes on to the login and the main
// window as ever, with nothing of the player's changed.
#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "ProgramFixture.h"
#include "harness/AccessibilityBus.h"
#include "harness/AccessibleTree.h"
#include "harness/DrawnWindow.h"
#include "harness/SyntheticUserInput.h"
#include "harness/TestPages.h"
#include "harness/Wait.h"

namespace wendrake::programtest {
namespace {

namespace fs = std::filesystem;

void WriteFile(const fs::path& file, const std::string& bytes, fs::perms mode) {
  std::ofstream(file) << bytes;
  fs::permissions(file, mode);
}

// Each path from the folder down with its type and mode, and a file's bytes.
std::map<std::string, std::string> Listing(const fs::path& folder) {
  std::map<std::string, std::string> listing;
  const auto add = [&](const fs::path& path) {
    struct stat status {};
    ::lstat(path.c_str(), &status);
    char mode[16];
    std::snprintf(mode, sizeof mode, "%o", status.st_mode);
    std::string held = mode;
    if (S_ISREG(status.st_mode)) {
      std::ifstream in(path, std::ios::binary);
      held += " " + std::string(std::istreambuf_iterator<char>(in), {});
    }
    listing[path.lexically_relative(folder).string()] = held;
  };
  add(folder);
  if (fs::is_directory(fs::symlink_status(folder)))
    for (const auto& entry : fs::recursive_directory_iterator(folder)) add(entry.path());
  return listing;
}

struct Obstacle {
  const char* name;
  // Lays out the player's data home, in which the data folder is "wendrake".
  void (*make)(const fs::path& dataHome);
  const char* says;  // the box's words for the problem
  const char* logs;  // the log's
};

void PrintTo(const Obstacle& value, std::ostream* out) { *out << value.name; }

const Obstacle kObstacles[] = {
    {"AFileInItsPlace",
     [](const fs::path& dataHome) {
       fs::create_directories(dataHome);
       WriteFile(dataHome / "wendrake", "the player's notes", fs::perms(0640));
     },
     "不是文件夹", "is no folder"},
    // Only the mode keeps it: even the superuser is held to it, as a player would be.
    {"AFolderNobodyMayWrite",
     [](const fs::path& dataHome) {
       fs::create_directories(dataHome / "wendrake");
       WriteFile(dataHome / "wendrake/notes.txt", "the player's notes", fs::perms(0644));
       fs::permissions(dataHome / "wendrake", fs::perms(0555));
     },
     "不可写", "may not be written"},
    {"AFileInItsDataHomesPlace", [](const fs::path& dataHome) { WriteFile(dataHome, "the player's notes", fs::perms(0600)); }, "无法创建",
     "cannot be made or written"},
};

class UnkeptData : public ProgramTest, public ::testing::WithParamInterface<Obstacle> {
 protected:
  void SetUp() override {
    // Pages that write nothing, so that whatever the player's folder gains is the program's doing.
    std::ofstream(program.Page("login")) << QuietPage(
        "login", "function KeyPressed(key) { if (key === 'VK_RETURN') window.external.DeliverUserInfo('alice', ''); }");
    std::ofstream(program.Page("main")) << QuietPage("main");
    GetParam().make(dataHome);
    program.SetEnvironment("XDG_DATA_HOME", dataHome.string());
    program.UseAccessibilityBus(bus.Address());
    // A tree nobody may write keeps its data apart, in the player's data folder.
    fs::permissions(program.Root(), fs::perms(0555));
  }
  void TearDown() override {
    fs::permissions(program.Root(), fs::perms::owner_all, fs::perm_options::add);
    ProgramTest::TearDown();
  }

  // What the box says, as a screen reader reads it out.
  std::string BoxText(const ProgramProcess& run) const {
    std::string said, error;
    RunUntil([&] {
      const auto tree = ReadAccessibleTree(bus.Address(), run.Pid(), &error);
      if (!tree) return false;
      const auto boxes = tree->FindAll([](const Accessible& object) { return object.role == "alert"; });
      if (boxes.size() != 1) return false;
      said.clear();
      for (const auto& text : boxes.front()->Texts()) said += text + "\n";
      return true;
    });
    return said.empty() ? "(no box read: " + error + ")" : said;
  }

  const fs::path dataHome = program.Root() / "player-data";
  AccessibilityBus bus;
};

TEST_P(UnkeptData, TheStartSaysWhyAndThePlayerGoesOn) {
  const Obstacle& obstacle = GetParam();
  const auto before = Listing(dataHome);
  const fs::path folder = dataHome / "wendrake";
  auto& run = Start();

  const auto box = WaitForPlainBox(run);
  ASSERT_TRUE(box) << "no message box:" << Describe(Windows(run));
  const std::string said = BoxText(run);
  EXPECT_NE(said.find(folder.string()), std::string::npos) << said;
  EXPECT_NE(said.find(obstacle.says), std::string::npos) << said;
  EXPECT_NE(said.find("无法保存"), std::string::npos) << "the box does not say that nothing will be kept: " << said;
  SaveScreen();
  // The pages wait for the box.
  for (const auto& window : Windows(run)) EXPECT_TRUE(!window.mapped || window.id == box->id) << "shown beside the box: " << Describe(window);
  EXPECT_NE(program.Output().find("the data folder " + folder.string() + " " + obstacle.logs), std::string::npos) << program.Output();

  // OK, as a player closes it: with no window manager, the keyboard goes to the
  // window under the pointer.
  MovePointer(box->x + box->width / 2, box->y + box->height / 2);
  PressKey(XK_Return);
  const auto login = WaitForDrawnWindow(run.Pid(), kLoginWidth, kLoginHeight);
  ASSERT_TRUE(login) << "no login after the box:" << Describe(Windows(run));
  MovePointer(login->x + login->width / 2, login->y + login->height / 2);
  PressKey(XK_Return);
  ASSERT_TRUE(WaitForDrawnWindow(run.Pid(), kMainWidth, kMainHeight)) << "no main window after the login:" << Describe(Windows(run));

  run.Signal(SIGTERM);
  ASSERT_TRUE(run.WaitForEnd()) << "the program did not end";
  EXPECT_EQ(DescribeStatus(run.WaitStatus()), "exited with 0");
  EXPECT_EQ(Listing(dataHome), before) << "the player's data home changed";
}

INSTANTIATE_TEST_SUITE_P(Obstacles, UnkeptData, ::testing::ValuesIn(kObstacles), [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wendrake::programtest
