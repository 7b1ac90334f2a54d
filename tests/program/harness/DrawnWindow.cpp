/*
 * Polls for up to 30 seconds until the process has exactly the one mapped managed top-level of
 * this size that OneOfSize picks, then waits until that area of the screen is drawn.
 */
#include "harness/DrawnWindow.h"

#include <vector>

#include "harness/Screenshot.h"
#include "harness/Wait.h"

namespace wendrake::programtest {

std::optional<TopLevel> WaitForDrawnWindow(pid_t pid, int width, int height) {
  std::optional<TopLevel> shown;
  RunUntil(
      [&] {
        std::vector<TopLevel> mapped;
        for (const auto& window : ManagedTopLevelsOf(pid))
          if (window.mapped) mapped.push_back(window);
        shown = OneOfSize(mapped, width, height);
        return shown.has_value();
      },
      30);
  // A window that is found but never drawn gives nothing, the same as no window.
  if (shown && !WaitUntilDrawn(shown->x, shown->y, shown->width, shown->height)) return std::nullopt;
  return shown;
}

}  // namespace wendrake::programtest
