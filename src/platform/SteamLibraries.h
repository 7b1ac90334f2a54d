#pragma once
// Where Steam keeps itself and its game libraries in a home folder.
#include <filesystem>
#include <vector>

namespace wendrake {

// Steam's installations (native and Flatpak) that exist, canonical, once each.
std::vector<std::filesystem::path> SteamRoots(const std::filesystem::path& home);
// Their game libraries: each root's own and those its libraryfolders.vdf names,
// canonical, once each.
std::vector<std::filesystem::path> SteamLibraries(const std::filesystem::path& home);

}  // namespace wendrake
