#pragma once
// The Wine prefixes and game libraries that game managers name in their own
// files, read without regular expressions: a line of any length costs only its
// length, never stack.
#include <string>
#include <string_view>
#include <vector>

namespace wendrake {

// Lutris: the "prefix:" lines of a game's YAML configuration, quotes removed.
std::vector<std::string> LutrisPrefixes(std::string_view yaml);
// Heroic: the "winePrefix" of each game's object in its JSON configuration.
std::vector<std::string> HeroicPrefixes(std::string_view json);
// Steam: the "path" values of libraryfolders.vdf (Valve's KeyValues text).
std::vector<std::string> SteamLibraryFolders(std::string_view vdf);

}  // namespace wendrake
