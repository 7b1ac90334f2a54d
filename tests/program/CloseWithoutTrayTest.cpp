// The main window's close on a desktop without a notification area: hidden, it
// could not be brought back, so it is minimised and stays in the taskbar. A tray
// that comes later holds the icon, and the close goes to it as usual.
#include <gtest/gtest.h>

#include "ProgramFixture.h"
#include "harness/IconifyRequests.h"
#include "harness/SystemTray.h"
#include "harness/Wait.h"

namespace wendrake::programtest {
namespace {

// Longer than the fade out to the notification area.
constexpr double kFadeSeconds = 2.5;

using CloseWithoutTray = ProgramTest;

TEST_F(CloseWithoutTray, MinimisesTheMainWindowInsteadOfHidingIt) {
  auto& run = Start();
  const auto main = LogIn(run);
  ASSERT_TRUE(main) << Describe(Windows(run));
  IconifyRequests iconify;
  AskToClose(main->id);
  EXPECT_TRUE(RunUntil([&] { return iconify.Asked(main->id); })) << "the window was not minimised";
  // No window manager here acts on the request: the window stays as it was.
  RunUntil([] { return false; }, kFadeSeconds);
  const auto after = MainWindow(run);
  EXPECT_TRUE(after && after->mapped) << "the window was hidden: " << Describe(Windows(run));
  EXPECT_TRUE(run.Running());
}

TEST_F(CloseWithoutTray, ATrayThatComesLaterTakesTheWindow) {
  auto& run = Start();
  const auto main = LogIn(run);
  ASSERT_TRUE(main) << Describe(Windows(run));
  SystemTray tray;
  ASSERT_TRUE(tray.Owned());
  ASSERT_TRUE(RunUntil([&] { return !tray.DockRequests().empty(); })) << "the icon never asked the new tray to dock";
  ASSERT_TRUE(tray.EmbedLastIcon());
  IconifyRequests iconify;
  AskToClose(main->id);
  EXPECT_TRUE(RunUntil([&] {
    const auto window = MainWindow(run);
    return window && !window->mapped;
  })) << Describe(Windows(run));
  EXPECT_FALSE(iconify.Asked(main->id));
  EXPECT_TRUE(run.Running());
}

}  // namespace
}  // namespace wendrake::programtest
