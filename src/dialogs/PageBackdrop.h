#pragma once
// What a page's window shows behind its page, and so before the page has painted:
// the page's own background colour in the window's rounded outline. Where a
// compositing manager runs, the window has an alpha channel and the outline is
// smooth, the page rounding its own corners the same way; without one, the
// window's 1-bit shape cuts the corners.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>

namespace wendrake {

class PageBackdrop {
 public:
  // Before the window is realized: its visual can only be chosen then.
  PageBackdrop(GtkWidget* window, WebKitWebView* view, int width, int height, int cornerWidth, int cornerHeight);
  ~PageBackdrop();
  PageBackdrop(const PageBackdrop&) = delete;
  PageBackdrop& operator=(const PageBackdrop&) = delete;

  // Runs `show` once the page has told its background, or has not within a
  // moment (a page that hangs still gets its window). Only the last request runs.
  void WhenKnown(std::function<void()> show);

 private:
  static gboolean Draw(GtkWidget* window, cairo_t* cr, gpointer self);
  static void LoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static void CompositedChanged(GdkScreen*, gpointer self);
  static void ColourRead(GObject* view, GAsyncResult* result, gpointer self);
  void ReadColour();
  void ShowNow();
  void ApplyOutline();

  GtkWidget* window_;
  WebKitWebView* view_;
  GdkScreen* screen_;
  const int width_, height_, cornerWidth_, cornerHeight_;
  // A page without a background of its own shows white, as in a browser.
  GdkRGBA colour_{1, 1, 1, 1};
  bool known_ = false;
  GCancellable* reading_ = nullptr;
  std::function<void()> show_;
  guint showAnyway_ = 0;
};

}  // namespace wendrake
