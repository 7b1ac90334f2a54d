#pragma once
// Rounded window corners: a rectangle whose four corners follow an ellipse of the
// given width and height, as round-rectangle regions always did. As a window
// region (1-bit, for a screen without a compositing manager) or as a cairo path
// (anti-aliased, for one with).
#include <cairo.h>
#include <gtk/gtk.h>

namespace wendrake {

// The region (0, 0, width, height) with elliptical corners, row by row; the caller
// destroys it. A pixel belongs to it when its centre lies inside the corner ellipse.
cairo_region_t* RoundedRectRegion(int width, int height, int ellipseWidth, int ellipseHeight);

// Makes that region the shape of the window.
void ShapeRoundedCorners(GtkWidget* window, int width, int height, int ellipseWidth, int ellipseHeight);

// The same outline as a closed path on `cr`.
void RoundedRectPath(cairo_t* cr, int width, int height, int ellipseWidth, int ellipseHeight);

}  // namespace wendrake
