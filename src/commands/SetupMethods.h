#pragma once
// The methods installation pages call on window.wendrake to set the program up:
// the Wine runner that starts Windows programs, and where the game may be.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/PageHost.h"

namespace wendrake {

// The WineCommand setting; empty for wine from PATH.
std::u16string GetWineCommand(const PageHost& view);
// Keeps `command` as the WineCommand setting: 1 kept; 0 when it is no command line
// (it cannot be split into words) or the settings cannot be written.
std::int32_t SetWineCommand(const PageHost& view, std::u16string_view command);

// The Wine builds found on this machine, two texts each: a name to show and the
// command that WineCommand would hold for it (empty for wine from PATH).
std::vector<std::u16string> GetWineRunners(const PageHost& view);

// The full paths of the game's patchers the game search finds, the most recently
// used prefix first.
std::vector<std::u16string> FindGames(const PageHost& view);

}  // namespace wendrake
