/*
 * Paints the window behind a page in the page's own background colour and keeps the window's
 * outline rounded. The constructor picks an alpha visual, makes the web view transparent and
 * connects the handlers. Each finished load, and each hide of the window, starts ReadColour, whose
 * async answer lands in ColourRead. That stores the colour, marks it known, redraws and runs any
 * pending show request. WhenKnown stores that request and either runs it at once or arms a
 * two-second timer that runs it anyway, and ShowNow clears that timer. Draw and ApplyOutline both
 * depend on whether the screen is composited, and CompositedChanged redoes both when that changes.
 */
#include "dialogs/PageBackdrop.h"

#include "dialogs/RoundedCorners.h"

namespace wendrake {
namespace {

// Local pages load in well under this; one that takes longer still gets its window.
constexpr guint kShowAnywayMs = 2000;

// The body's own background, which layout keeps there (the root stays clear for
// the rounded corners); else the root's; read where the page's script cannot
// change what it answers.
constexpr const char* kReadBackground = R"js((function () {
  var clear = "rgba(0, 0, 0, 0)";
  var body = document.body ? getComputedStyle(document.body).backgroundColor : clear;
  return body !== clear ? body : getComputedStyle(document.documentElement).backgroundColor;
})())js";
constexpr const char* kReadingWorld = "wendrake-backdrop";

}  // namespace

PageBackdrop::PageBackdrop(GtkWidget* window, WebKitWebView* view, int width, int height, int cornerWidth, int cornerHeight)
    : window_(window),
      view_(view),
      screen_(gtk_widget_get_screen(window)),
      width_(width),
      height_(height),
      cornerWidth_(cornerWidth),
      cornerHeight_(cornerHeight) {
  // Chosen whether or not a compositing manager runs now: one that starts or
  // stops later then needs no new window.
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen_)) gtk_widget_set_visual(window_, rgba);
  // App-paintable, so the Draw handler paints the window's background rather than the theme.
  gtk_widget_set_app_paintable(window_, TRUE);
  const GdkRGBA clear{0, 0, 0, 0};
  // A clear web view lets the backdrop show through wherever the page has not painted, its rounded
  // corners included.
  webkit_web_view_set_background_color(view_, &clear);
  g_signal_connect(window_, "draw", G_CALLBACK(Draw), this);
  // Hidden, the page may have changed its skin since it loaded.
  g_signal_connect_swapped(window_, "hide", G_CALLBACK(+[](PageBackdrop* self) { self->ReadColour(); }), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(LoadChanged), this);
  g_signal_connect(screen_, "composited-changed", G_CALLBACK(CompositedChanged), this);
  // The shape for the screen's current state; CompositedChanged applies it again whenever that
  // state changes.
  ApplyOutline();
}

PageBackdrop::~PageBackdrop() {
  // Cancelling makes ColourRead return at once on the cancellation error, without touching this
  // object after it is gone.
  if (reading_) g_cancellable_cancel(reading_);
  g_clear_object(&reading_);
  g_clear_handle_id(&showAnyway_, g_source_remove);
  // Every handler connected with this object as data is removed, so none fires on a freed
  // backdrop.
  g_signal_handlers_disconnect_by_data(screen_, this);
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(window_, this);
}

void PageBackdrop::WhenKnown(std::function<void()> show) {
  show_ = std::move(show);
  if (known_) {
    ShowNow();
    return;
  }
  // A timer armed by an earlier call keeps its deadline; only the stored request is replaced.
  if (showAnyway_) return;
  showAnyway_ = g_timeout_add(
      kShowAnywayMs,
      +[](gpointer self) -> gboolean {
        // Zeroed first, so the g_clear_handle_id in ShowNow does not remove the source that is
        // running; returning G_SOURCE_REMOVE ends it instead.
        static_cast<PageBackdrop*>(self)->showAnyway_ = 0;
        static_cast<PageBackdrop*>(self)->ShowNow();
        return G_SOURCE_REMOVE;
      },
      this);
}

void PageBackdrop::ShowNow() {
  g_clear_handle_id(&showAnyway_, g_source_remove);
  if (!show_) return;
  // Moved out and explicitly cleared before the call, so a second ShowNow, from the timer or a
  // later colour read, finds nothing to run again.
  const auto show = std::move(show_);
  show_ = nullptr;
  show();
}

void PageBackdrop::LoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  if (event == WEBKIT_LOAD_FINISHED) static_cast<PageBackdrop*>(self)->ReadColour();
}

void PageBackdrop::ReadColour() {
  // A newer read supersedes an older one; the cancelled one's callback returns early, so only the
  // latest answer is applied.
  if (reading_) g_cancellable_cancel(reading_);
  g_clear_object(&reading_);
  reading_ = g_cancellable_new();
  webkit_web_view_evaluate_javascript(view_, kReadBackground, -1, kReadingWorld, nullptr, reading_, ColourRead, this);
}

void PageBackdrop::ColourRead(GObject* view, GAsyncResult* result, gpointer data) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(JSCValue) value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  // Cancelled: the backdrop may be gone.
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  auto* self = static_cast<PageBackdrop*>(data);
  g_clear_object(&self->reading_);
  GdkRGBA colour{};
  if (value && jsc_value_is_string(value)) {
    g_autofree gchar* text = jsc_value_to_string(value);
    // An unparsable answer keeps the previous colour; a fully transparent one, such as rgba(0, 0,
    // 0, 0) from a page with no background anywhere, becomes opaque white.
    if (gdk_rgba_parse(&colour, text)) self->colour_ = colour.alpha > 0 ? colour : GdkRGBA{1, 1, 1, 1};
  }
  // Known even when the read failed, so the window is shown now rather than when the timer fires.
  self->known_ = true;
  gtk_widget_queue_draw(self->window_);
  self->ShowNow();
}

gboolean PageBackdrop::Draw(GtkWidget* window, cairo_t* cr, gpointer data) {
  auto* self = static_cast<PageBackdrop*>(data);
  cairo_save(cr);
  // SOURCE replaces the pixels, alpha included, instead of blending over what was there.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  // Composited: the whole window is cleared, then only the rounded outline is filled, leaving the
  // corners transparent.
  if (gdk_screen_is_composited(self->screen_)) {
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_paint(cr);
    RoundedRectPath(cr, gtk_widget_get_allocated_width(window), gtk_widget_get_allocated_height(window), self->cornerWidth_, self->cornerHeight_);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    gdk_cairo_set_source_rgba(cr, &self->colour_);
    cairo_fill(cr);
  } else {
    // Without compositing, the window's shape already cuts the corners, so the whole area is
    // painted.
    gdk_cairo_set_source_rgba(cr, &self->colour_);
    cairo_paint(cr);
  }
  cairo_restore(cr);
  // The page draws over it.
  return FALSE;
}

void PageBackdrop::CompositedChanged(GdkScreen*, gpointer self) {
  static_cast<PageBackdrop*>(self)->ApplyOutline();
  gtk_widget_queue_draw(static_cast<PageBackdrop*>(self)->window_);
}

void PageBackdrop::ApplyOutline() {
  // A composited window gets its corners from its alpha, so any 1-bit shape is removed; otherwise
  // the region cuts them.
  if (gdk_screen_is_composited(screen_))
    gtk_widget_shape_combine_region(window_, nullptr);
  else
    ShapeRoundedCorners(window_, width_, height_, cornerWidth_, cornerHeight_);
}

}  // namespace wendrake
