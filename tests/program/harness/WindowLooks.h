#pragma once
// What a window shows, read from the X server as it is at each moment: from the
// moment the window is mapped, and at its corners, where its shape or its alpha
// channel decides what is behind it shows.
#include <X11/Xlib.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace wendrake::programtest {

struct Rgb {
  int r = 0, g = 0, b = 0;
  bool Near(const Rgb& other, int tolerance) const;
};
std::string Describe(const Rgb& colour);

// One look at a window: its own pixels on a grid of points spread over it.
using Look = std::vector<Rgb>;

// Looks at the window of this size that `pid` maps, as often as the server
// answers, from the moment it is mapped until `settled` has held for several
// looks in a row or `seconds` have passed.
std::vector<Look> LooksFromMap(pid_t pid, int width, int height, const std::function<bool(const Look&)>& settled, double seconds = 30);

// The screen's pixels in a rectangle, row by row, as the root window has them
// (there, a compositing manager's result); empty when they cannot be read.
std::vector<Rgb> ScreenPixels(int x, int y, int width, int height);

// The background GTK paints in a window of its own (the theme's), here.
Rgb GtkWindowBackground();

// Whether the window's bounding shape is set (1-bit cut corners) rather than its rectangle.
bool Shaped(Window window);

// A plain window of one colour over the whole screen, made before the windows
// that should stand above it: what shows behind them.
class ColouredBackground {
 public:
  explicit ColouredBackground(const Rgb& colour);
  ~ColouredBackground();
  ColouredBackground(const ColouredBackground&) = delete;
  ColouredBackground& operator=(const ColouredBackground&) = delete;

 private:
  Window window_;
};

}  // namespace wendrake::programtest
