/*
 * Builds the same rounded outline two ways: a region of one-pixel rows, each inset where the
 * corner ellipse crosses the row's centre, and a cairo path of four scaled quarter arcs.
 */
#include "dialogs/RoundedCorners.h"

#include <algorithm>
#include <cmath>

namespace wendrake {

cairo_region_t* RoundedRectRegion(int width, int height, int ellipseWidth, int ellipseHeight) {
  cairo_region_t* region = cairo_region_create();
  const double a = std::max(0, ellipseWidth) / 2.0, b = std::max(0, ellipseHeight) / 2.0;
  for (int y = 0; y < height; ++y) {
    // How far this row's centre lies into the top or bottom band of the corners.
    const double centre = y + 0.5;
    const double intoBand = centre < b ? b - centre : (centre > height - b ? centre - (height - b) : 0.0);
    int inset = 0;
    if (intoBand > 0) {
      const double ratio = intoBand / b;
      // The inset is a minus the ellipse's half-width at that depth, rounded to nearest: with a =
      // b = 2.5 and row 0, intoBand is 2, ratio 0.8, the square root 0.6, and 2.5 - 1.5 - 0.5 =
      // 0.5 rounds up to an inset of 1.
      inset = static_cast<int>(std::ceil(a - a * std::sqrt(std::max(0.0, 1.0 - ratio * ratio)) - 0.5));
    }
    // A row the insets would leave empty adds nothing to the region.
    if (width - 2 * inset <= 0) continue;
    const cairo_rectangle_int_t row{inset, y, width - 2 * inset, 1};
    cairo_region_union_rectangle(region, &row);
  }
  return region;
}

void ShapeRoundedCorners(GtkWidget* window, int width, int height, int ellipseWidth, int ellipseHeight) {
  cairo_region_t* shape = RoundedRectRegion(width, height, ellipseWidth, ellipseHeight);
  gtk_widget_shape_combine_region(window, shape);
  cairo_region_destroy(shape);
}

void RoundedRectPath(cairo_t* cr, int width, int height, int ellipseWidth, int ellipseHeight) {
  // Radii are clamped to the rectangle, and a zero radius gives a plain rectangle.
  const double a = std::clamp(ellipseWidth, 0, width) / 2.0, b = std::clamp(ellipseHeight, 0, height) / 2.0;
  cairo_new_path(cr);
  if (a <= 0 || b <= 0) {
    cairo_rectangle(cr, 0, 0, width, height);
    return;
  }
  // Each corner a quarter of the ellipse, clockwise from the top right.
  const struct { double x, y, from; } corners[] = {{width - a, b, -M_PI / 2}, {width - a, height - b, 0}, {a, height - b, M_PI / 2}, {a, b, M_PI}};
  for (const auto& corner : corners) {
    cairo_save(cr);
    cairo_translate(cr, corner.x, corner.y);
    // Scaling turns the unit circle into the a by b ellipse, and save/restore keeps that scale off
    // the next corner; cairo_arc joins each arc to the previous one with a straight edge.
    cairo_scale(cr, a, b);
    cairo_arc(cr, 0, 0, 1, corner.from, corner.from + M_PI / 2);
    cairo_restore(cr);
  }
  // Closing adds the last straight edge, back to the first arc's start.
  cairo_close_path(cr);
}

}  // namespace wendrake
