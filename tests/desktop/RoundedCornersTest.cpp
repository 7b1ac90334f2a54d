// The round-rectangle region that rounds the corners of the program's windows.
#include <gtest/gtest.h>

#include "dialogs/RoundedCorners.h"

namespace wendrake {
namespace {

struct Pixel {
  int x, y;
  bool inside;
};

struct Shape {
  const char* name;
  int width, height, ellipseWidth, ellipseHeight;
  std::vector<Pixel> pixels;
};

TEST(RoundedCorners, CornerPixelsFollowTheEllipse) {
  const Shape shapes[] = {
      // The main window: an ellipse wider than high cuts four pixels off its first
      // row but only three rows off its first column.
      {"main window 924 x 704, 15 x 10",
       924,
       704,
       15,
       10,
       {{3, 0, false},
        {4, 0, true},
        {1, 1, false},
        {2, 1, true},
        {0, 2, false},
        {1, 2, true},
        {0, 3, true},
        {919, 703, true},
        {920, 703, false},
        {923, 701, false},
        {922, 701, true},
        {923, 700, true},
        {923, 0, false},
        {919, 0, true},
        {0, 703, false},
        {4, 703, true},
        {461, 0, true},
        {0, 352, true},
        {923, 352, true}}},
      {"page dialog 367 x 273, 5 x 5",
       367,
       273,
       5,
       5,
       {{0, 0, false},
        {1, 0, true},
        {0, 1, true},
        {366, 0, false},
        {365, 0, true},
        {366, 272, false},
        {366, 271, true},
        {0, 272, false},
        {366, 1, true},
        {367, 100, false},
        {100, 273, false}}},
      {"no ellipse: the plain rectangle", 50, 40, 0, 0, {{0, 0, true}, {49, 39, true}, {50, 0, false}, {0, 40, false}}},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    cairo_region_t* region = RoundedRectRegion(shape.width, shape.height, shape.ellipseWidth, shape.ellipseHeight);
    for (const Pixel& pixel : shape.pixels)
      EXPECT_EQ(cairo_region_contains_point(region, pixel.x, pixel.y), pixel.inside) << "pixel " << pixel.x << ", " << pixel.y;
    cairo_region_destroy(region);
  }
}

// The smooth outline drawn where a compositing manager runs follows the same
// ellipses: pixels the region keeps are mostly covered, pixels it cuts mostly
// not, and the pixels the curve crosses are partly covered.
TEST(RoundedCorners, TheSmoothOutlineFollowsTheRegion) {
  const struct {
    const char* name;
    int width, height, ellipseWidth, ellipseHeight;
  } outlines[] = {{"main window", 924, 704, 15, 10}, {"page dialog", 367, 273, 5, 5}};
  for (const auto& outline : outlines) {
    SCOPED_TRACE(outline.name);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, outline.width, outline.height);
    cairo_t* cr = cairo_create(surface);
    RoundedRectPath(cr, outline.width, outline.height, outline.ellipseWidth, outline.ellipseHeight);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_region_t* region = RoundedRectRegion(outline.width, outline.height, outline.ellipseWidth, outline.ellipseHeight);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    int partial = 0;
    // The four corners, where the two differ at all.
    for (int y : {0, 1, 2, 3, 4, 5, 6, 7, outline.height - 8, outline.height - 7, outline.height - 6, outline.height - 5, outline.height - 4,
                  outline.height - 3, outline.height - 2, outline.height - 1})
      for (int x = 0; x < outline.width; x = x == 9 ? outline.width - 10 : x + 1) {
        const int coverage = data[y * stride + x];
        partial += coverage > 0 && coverage < 255;
        if (cairo_region_contains_point(region, x, y))
          EXPECT_GT(coverage, 64) << "pixel " << x << ", " << y << " kept by the region";
        else
          EXPECT_LT(coverage, 192) << "pixel " << x << ", " << y << " cut by the region";
      }
    EXPECT_GE(partial, 4) << "no anti-aliased pixels";
    cairo_region_destroy(region);
    cairo_surface_destroy(surface);
  }
}

}  // namespace
}  // namespace wendrake
