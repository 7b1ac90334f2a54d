#pragma once
// Waiting for a window of the program the way a player sees it: mapped, and its
// page drawn.
#include <sys/types.h>

#include <optional>

#include "harness/TopLevelWindows.h"

namespace wendrake::programtest {

// The one mapped window of `pid` of this size, once its page has drawn; nothing
// when none shows within 30 seconds or it never draws.
std::optional<TopLevel> WaitForDrawnWindow(pid_t pid, int width, int height);

}  // namespace wendrake::programtest
