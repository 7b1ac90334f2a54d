/*
 * Starts xcompmgr as a child process and counts it as running once the screen's _NET_WM_CM_Sn
 * selection has an owner. When xcompmgr is not on PATH or cannot be spawned, pid_ stays -1,
 * Running stays false and the destructor does nothing.
 */
#include "harness/CompositingManager.h"

#include <X11/Xlib.h>
#include <glib.h>
#include <signal.h>
#include <sys/wait.h>

#include <string>

#include "harness/TopLevelWindows.h"
#include "harness/Wait.h"

namespace wendrake::programtest {
namespace {

// One selection per screen: screen 0 gives "_NET_WM_CM_S0".
Atom Selection() {
  Display* display = TestDisplay();
  return XInternAtom(display, ("_NET_WM_CM_S" + std::to_string(DefaultScreen(display))).c_str(), False);
}

}  // namespace

CompositingManager::CompositingManager() {
  g_autofree char* xcompmgr = g_find_program_in_path("xcompmgr");
  if (!xcompmgr) return;
  // -n: compositing with transparency, no shadows to blur the corners looked at.
  const char* argv[] = {xcompmgr, "-n", nullptr};
  GPid pid = 0;
  // The child is left unreaped here so that waitpid in the destructor can collect it.
  const auto flags = static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL);
  if (!g_spawn_async(nullptr, const_cast<char**>(argv), nullptr, flags, nullptr, nullptr, &pid, nullptr)) return;
  pid_ = pid;
  running_ = RunUntil([] { return XGetSelectionOwner(TestDisplay(), Selection()) != None; }, 10);
}

CompositingManager::~CompositingManager() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
  // Reaping the process does not itself show the selection gone; this waits up to 10 seconds for
  // the display to report no owner.
  RunUntil([] { return XGetSelectionOwner(TestDisplay(), Selection()) == None; }, 10);
}

}  // namespace wendrake::programtest
