/*
 * Records, through a GDK filter that sees every X event, each WM_CHANGE_STATE client message
 * asking for IconicState, in arrival order and with repeats kept. The filter runs only as GDK
 * dispatches events, so Asked reflects what has been dispatched so far.
 */
#include "harness/IconifyRequests.h"

#include <X11/Xutil.h>

#include <algorithm>

#include "harness/TopLevelWindows.h"

namespace wendrake::programtest {

IconifyRequests::IconifyRequests() : changeState_(XInternAtom(TestDisplay(), "WM_CHANGE_STATE", False)) {
  Display* display = TestDisplay();
  const Window root = DefaultRootWindow(display);
  XWindowAttributes attributes{};
  XGetWindowAttributes(display, root, &attributes);
  // The request goes to the root for whoever selects substructure events there.
  XSelectInput(display, root, attributes.your_event_mask | SubstructureNotifyMask);
  // Makes the selection take effect before the constructor returns, so a request sent right
  // afterwards is seen.
  XSync(display, False);
  // A null window installs the filter for all windows. `this` is the filter data, and the
  // destructor removes the same pair; copying is deleted, so the address stays valid.
  gdk_window_add_filter(nullptr, Filter, this);
}

IconifyRequests::~IconifyRequests() { gdk_window_remove_filter(nullptr, Filter, this); }

bool IconifyRequests::Asked(Window window) const { return std::find(windows_.begin(), windows_.end(), window) != windows_.end(); }

GdkFilterReturn IconifyRequests::Filter(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  auto* requests = static_cast<IconifyRequests*>(data);
  const XEvent* event = static_cast<XEvent*>(xevent);
  // xclient.window is the window the request concerns.
  if (event->type == ClientMessage && event->xclient.message_type == requests->changeState_ && event->xclient.data.l[0] == IconicState)
    requests->windows_.push_back(event->xclient.window);
  return GDK_FILTER_CONTINUE;
}

}  // namespace wendrake::programtest
