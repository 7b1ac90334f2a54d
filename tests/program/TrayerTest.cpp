// The program's icon where the desktop shows it: in a real X11 tray program, big
// enough to be seen and clicked, and on the main window for the taskbar.
#include <gtest/gtest.h>

#include <X11/Xatom.h>

#include <set>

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

// The sizes of the images in the window's _NET_WM_ICON: width, height, then pixels.
std::set<unsigned long> IconSizesOf(Window window) {
  Display* display = TestDisplay();
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::set<unsigned long> sizes;
  if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_ICON", False), 0, 1 << 20, False, XA_CARDINAL, &type, &format, &count,
                         &after, &data) != Success)
    return sizes;
  const auto* values = reinterpret_cast<const unsigned long*>(data);
  for (unsigned long at = 0; at + 2 <= count; at += 2 + values[at] * values[at + 1]) sizes.insert(values[at]);
  if (data) XFree(data);
  return sizes;
}

TEST_F(Trayer, TheMainWindowCarriesTheIconForTheTaskbar) {
  auto& run = Start();
  const auto main = LogIn(run);
  ASSERT_TRUE(main) << Describe(Windows(run));
  EXPECT_EQ(IconSizesOf(main->id), (std::set<unsigned long>{16, 24, 32, 48}));
}

}  // namespace
}  // namespace wendrake::programtest
