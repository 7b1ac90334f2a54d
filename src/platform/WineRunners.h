#pragma once
// The Wine builds a player is likely to have: wine on PATH and those game managers
// download for themselves (Lutris, Bottles, Heroic, Steam's Proton).
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace wendrake {

struct WineRunner {
  std::string name;  // where it comes from and its folder's name: "Lutris: wine-ge-8-26-x86_64"
  std::string command;  // the runner as a WineCommand setting names it; empty for wine from PATH
};

// wine from PATH first (when one of `pathList`'s folders holds it), then each
// game manager's builds by their folders' names (none without a home); a build
// reached twice (through a link) is listed once.
std::vector<WineRunner> FindWineRunners(const std::filesystem::path& home, std::string_view pathList);

}  // namespace wendrake
