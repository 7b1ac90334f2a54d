#pragma once
// A real X11 tray program, trayer, run on the test's display: the panel a player
// of a light desktop has, which sizes each icon from what the icon asks for.
#include <X11/Xlib.h>
#include <sys/types.h>

#include <optional>

namespace wendrake::programtest {

struct IconWindow {
  Window id = 0;
  int width = 0;
  int height = 0;
};

class TrayerPanel {
 public:
  TrayerPanel();
  // Ends the panel it started.
  ~TrayerPanel();
  TrayerPanel(const TrayerPanel&) = delete;
  TrayerPanel& operator=(const TrayerPanel&) = delete;

  // False when trayer could not be started or never took the tray selection.
  bool Serving() const { return serving_; }
  // The window of `pid`'s icon inside the panel, once embedded.
  std::optional<IconWindow> IconOf(pid_t pid) const;

 private:
  pid_t pid_ = -1;
  bool serving_ = false;
};

}  // namespace wendrake::programtest
