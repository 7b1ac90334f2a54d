#pragma once
// The requests to minimise a window that clients send a window manager
// (WM_CHANGE_STATE with IconicState, to the root): with no window manager on
// the test's display, nothing acts on them, and this records them.
#include <X11/Xlib.h>
#include <gdk/gdk.h>

#include <vector>

namespace wendrake::programtest {

class IconifyRequests {
 public:
  IconifyRequests();
  ~IconifyRequests();
  IconifyRequests(const IconifyRequests&) = delete;
  IconifyRequests& operator=(const IconifyRequests&) = delete;

  // Whether `window` was asked to be minimised since this object was made.
  bool Asked(Window window) const;

 private:
  static GdkFilterReturn Filter(GdkXEvent* xevent, GdkEvent*, gpointer requests);

  Atom changeState_;
  std::vector<Window> windows_;
};

}  // namespace wendrake::programtest
