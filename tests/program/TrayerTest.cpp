// The icon in a real X11 tray program: big enough to be seen and clicked.
#include <gtest/gtest.h>

#include "ProgramFixture.h"
#include "harness/TrayerPanel.h"
#include "harness/Wait.h"

namespace wendrake::programtest {
namespace {

// trayer gives each icon the panel's height less its border, and the width the
// icon asks for.
constexpr int kSmallestIcon = 16;

using Trayer = ProgramTest;

// Players saw the icon's window 1 pixel wide there, impossible to see or click.
TEST_F(Trayer, TheIconIsLargeEnoughToSeeAndClick) {
  TrayerPanel panel;
  ASSERT_TRUE(panel.Serving()) << "trayer did not start (scripts/setup.sh installs it)";
  auto& run = Start();
  ASSERT_TRUE(LogIn(run)) << Describe(Windows(run));
  std::optional<IconWindow> icon;
  ASSERT_TRUE(RunUntil([&] { return (icon = panel.IconOf(run.Pid())).has_value(); })) << "the icon never docked in trayer";
  // Its size settles once trayer has asked for it.
  RunUntil(
      [&] {
        icon = panel.IconOf(run.Pid());
        return icon && icon->width >= kSmallestIcon;
      },
      5);
  ASSERT_TRUE(icon);
  EXPECT_GE(icon->width, kSmallestIcon) << icon->width << "x" << icon->height;
  EXPECT_GE(icon->height, kSmallestIcon) << icon->width << "x" << icon->height;
}

}  // namespace
}  // namespace wendrake::programtest
