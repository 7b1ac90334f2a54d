/*
 * Reads pixels of windows and of the screen from the X server, and compares colours within a
 * tolerance. ImageOf fetches an XImage inside a GDK error trap, and PixelOf scales each channel to
 * 0–255 through Channel. LooksFromMap finds a window by owner and size, waits until it is
 * viewable, then samples a 16 by 12 grid until the caller's test holds for five looks in a row.
 * ColouredBackground puts a one-colour window over the screen, behind any windows made after it.
 */
#include "harness/WindowLooks.h"

#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>

#include "harness/TopLevelWindows.h"

namespace wendrake::programtest {
namespace {

constexpr int kColumns = 16, kRows = 12;
constexpr int kSettledLooks = 5;

int Channel(unsigned long pixel, unsigned long mask) {
  if (!mask) return 0;
  const int shift = __builtin_ctzl(mask);
  // Scales the masked value to 0–255: for the mask 0xF800 the shift is 11, and a full value of 31
  // gives 31*255/31 = 255.
  return static_cast<int>((pixel & mask) >> shift) * 255 / static_cast<int>(mask >> shift);
}

XImage* ImageOf(Window window, int x, int y, int width, int height) {
  GdkDisplay* display = gdk_display_get_default();
  gdk_x11_display_error_trap_push(display);
  // The trap drops X errors, such as a window that is gone or not viewable, and the image then
  // comes back null.
  XImage* image = XGetImage(TestDisplay(), window, x, y, width, height, AllPlanes, ZPixmap);
  gdk_x11_display_error_trap_pop_ignored(display);
  return image;
}

Rgb PixelOf(XImage* image, int x, int y) {
  const unsigned long pixel = XGetPixel(image, x, y);
  return {Channel(pixel, image->red_mask), Channel(pixel, image->green_mask), Channel(pixel, image->blue_mask)};
}

// The grid of the window as it is now; empty when it cannot be read (not mapped).
Look LookAtWindow(Window window, int width, int height) {
  XImage* image = ImageOf(window, 0, 0, width, height);
  if (!image) return {};
  Look look;
  for (int row = 0; row < kRows; ++row)
    for (int column = 0; column < kColumns; ++column)
      look.push_back(PixelOf(image, width * (2 * column + 1) / (2 * kColumns), height * (2 * row + 1) / (2 * kRows)));
  XDestroyImage(image);
  return look;
}

}  // namespace

bool Rgb::Near(const Rgb& other, int tolerance) const {
  // Checks each channel on its own, bounds included: with tolerance 2, (10,10,10) and (12,9,10)
  // are near.
  return std::abs(r - other.r) <= tolerance && std::abs(g - other.g) <= tolerance && std::abs(b - other.b) <= tolerance;
}

std::string Describe(const Rgb& colour) {
  return "rgb(" + std::to_string(colour.r) + ", " + std::to_string(colour.g) + ", " + std::to_string(colour.b) + ")";
}

std::vector<Look> LooksFromMap(pid_t pid, int width, int height, const std::function<bool(const Look&)>& settled, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  const auto inTime = [&] { return std::chrono::steady_clock::now() < deadline; };
  // Taken as soon as it exists, mapped or not, so that no look is missed.
  Window window = 0;
  while (!window && inTime()) {
    // Spins without pause; when several windows have the size, the last one listed wins.
    for (const auto& candidate : ManagedTopLevelsOf(pid))
      if (candidate.width == width && candidate.height == height) window = candidate.id;
  }
  const auto mapped = [window] {
    GdkDisplay* display = gdk_display_get_default();
    gdk_x11_display_error_trap_push(display);
    XWindowAttributes attributes{};
    const bool viewable = XGetWindowAttributes(TestDisplay(), window, &attributes) && attributes.map_state == IsViewable;
    gdk_x11_display_error_trap_pop_ignored(display);
    return viewable;
  };
  // Spins until the window is viewable, so the first look is taken as soon as it is mapped.
  while (window && inTime() && !mapped()) {
  }
  std::vector<Look> looks;
  for (int inRow = 0; window && inRow < kSettledLooks && inTime();) {
    Look look = LookAtWindow(window, width, height);
    // A failed read, as after the window unmaps, ends the looks early.
    if (look.empty()) break;
    // A look that fails the test resets the count, so S,S,N,S,S,S,S,S ends after eight looks, and
    // all eight are kept.
    inRow = settled(look) ? inRow + 1 : 0;
    looks.push_back(std::move(look));
  }
  return looks;
}

std::vector<Rgb> ScreenPixels(int x, int y, int width, int height) {
  XImage* image = ImageOf(DefaultRootWindow(TestDisplay()), x, y, width, height);
  if (!image) return {};
  std::vector<Rgb> pixels;
  for (int row = 0; row < height; ++row)
    for (int column = 0; column < width; ++column) pixels.push_back(PixelOf(image, column, row));
  XDestroyImage(image);
  return pixels;
}

Rgb GtkWindowBackground() {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
  cairo_t* cr = cairo_create(surface);
  gtk_render_background(gtk_widget_get_style_context(window), cr, 0, 0, 1, 1);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  // RGB24 keeps each pixel in a native 32-bit word, with red in bits 16–23, green in 8–15 and blue
  // in 0–7.
  const auto pixel = *reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface));
  cairo_surface_destroy(surface);
  gtk_widget_destroy(window);
  return {static_cast<int>(pixel >> 16 & 0xff), static_cast<int>(pixel >> 8 & 0xff), static_cast<int>(pixel & 0xff)};
}

bool Shaped(Window window) {
  Bool bounding = False, clip = False;
  int x = 0, y = 0, clipX = 0, clipY = 0;
  unsigned int width = 0, height = 0, clipWidth = 0, clipHeight = 0;
  return XShapeQueryExtents(TestDisplay(), window, &bounding, &x, &y, &width, &height, &clip, &clipX, &clipY, &clipWidth, &clipHeight) && bounding;
}

ColouredBackground::ColouredBackground(const Rgb& colour) {
  Display* display = TestDisplay();
  const int screen = DefaultScreen(display);
  // Packs the colour as red<<16 | green<<8 | blue: (255,128,0) gives 0xFF8000.
  const unsigned long pixel = static_cast<unsigned long>(colour.r) << 16 | static_cast<unsigned long>(colour.g) << 8 | colour.b;
  window_ =
      XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen), 0, pixel, pixel);
  XMapWindow(display, window_);
  // The sync makes the window mapped on the server before later windows are made above it.
  XSync(display, False);
}

ColouredBackground::~ColouredBackground() {
  XDestroyWindow(TestDisplay(), window_);
  XSync(TestDisplay(), False);
}

}  // namespace wendrake::programtest
