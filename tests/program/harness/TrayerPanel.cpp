/*
 * Runs trayer as a bottom-edge system tray panel and counts it as serving once the screen's
 * _NET_SYSTEM_TRAY_Sn selection has an owner. IconOf walks the window tree from the root, depth
 * first, for a window whose _NET_WM_PID is the given pid. The root's direct children are searched
 * but never matched. The walk runs under a GDK X error trap, since windows can vanish mid-walk.
 * The destructor kills and reaps trayer when it was started.
 */
#include "harness/TrayerPanel.h"

#include <X11/Xatom.h>
#include <gdk/gdkx.h>
#include <glib.h>
#include <signal.h>
#include <sys/wait.h>

#include <string>

#include "harness/TopLevelWindows.h"
#include "harness/Wait.h"

namespace wendrake::programtest {
namespace {

// Reads one CARDINAL. Gives 0 when the property is absent, has another format, or holds some other
// count.
pid_t WindowPid(Display* display, Window window) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  pid_t pid = 0;
  if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                         &data) == Success &&
      data) {
    // Xlib hands format-32 property items back as C longs, hence the unsigned long read.
    if (format == 32 && count == 1) pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
    XFree(data);
  }
  return pid;
}

// The first window below `parent` (not a top-level one) that `pid` made.
std::optional<IconWindow> Find(Display* display, Window parent, pid_t pid, bool topLevel) {
  Window root = 0, up = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  // A window that cannot be queried, for example one already destroyed, gives nothing.
  if (!XQueryTree(display, parent, &root, &up, &children, &count)) return std::nullopt;
  std::optional<IconWindow> found;
  for (unsigned int i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes{};
    // A pid match whose attributes cannot be read is not taken; the search goes on below it.
    if (!topLevel && WindowPid(display, children[i]) == pid && XGetWindowAttributes(display, children[i], &attributes))
      found = IconWindow{children[i], attributes.width, attributes.height};
    else
      found = Find(display, children[i], pid, false);
  }
  if (children) XFree(children);
  return found;
}

}  // namespace

TrayerPanel::TrayerPanel() {
  Display* display = TestDisplay();
  // The selection name is per screen, for example "_NET_SYSTEM_TRAY_S0" on screen 0.
  const Atom selection = XInternAtom(display, ("_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(display))).c_str(), False);
  g_autofree char* trayer = g_find_program_in_path("trayer");
  if (!trayer) return;
  const char* argv[] = {trayer, "--edge", "bottom", "--height", "26", "--widthtype", "request", nullptr};
  GPid pid = 0;
  const auto flags = static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL);
  // When trayer is missing or fails to spawn, pid_ stays -1 and serving_ stays false.
  if (!g_spawn_async(nullptr, const_cast<char**>(argv), nullptr, flags, nullptr, nullptr, &pid, nullptr)) return;
  pid_ = pid;
  // Waits up to 10 seconds for trayer to take the selection.
  serving_ = RunUntil([&] { return XGetSelectionOwner(display, selection) != None; }, 10);
}

TrayerPanel::~TrayerPanel() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

std::optional<IconWindow> TrayerPanel::IconOf(pid_t pid) const {
  // Errors from windows destroyed during the walk are caught and dropped here rather than reaching
  // GDK's own handler.
  gdk_x11_display_error_trap_push(gdk_display_get_default());
  auto icon = Find(TestDisplay(), DefaultRootWindow(TestDisplay()), pid, true);
  gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default());
  return icon;
}

}  // namespace wendrake::programtest
