#include "platform/WineRunners.h"

#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "platform/SteamLibraries.h"

namespace wendrake {
namespace {

namespace fs = std::filesystem;

struct Place {
  const char* manager;
  fs::path folder;  // holds one build per folder
  const char* wine;  // relative to a build's folder
  std::string_view namedLike = {};  // how a build's folder's name begins, where others stand beside them
};

bool IsProgram(const fs::path& file) {
  std::error_code error;
  return fs::is_regular_file(file, error) && ::access(file.c_str(), X_OK) == 0;
}

std::vector<Place> PlacesIn(const fs::path& home) {
  // Relative places would be looked for wherever we run.
  if (home.empty()) return {};
  std::vector<Place> places = {
      {"Lutris", home / ".local/share/lutris/runners/wine", "bin/wine"},
      {"Lutris", home / ".var/app/net.lutris.Lutris/data/lutris/runners/wine", "bin/wine"},
      {"Bottles", home / ".local/share/bottles/runners", "bin/wine"},
      {"Bottles", home / ".var/app/com.usebottles.bottles/data/bottles/runners", "bin/wine"},
      {"Heroic", home / ".config/heroic/tools/wine", "bin/wine"},
      {"Heroic", home / ".var/app/com.heroicgameslauncher.hgl/config/heroic/tools/wine", "bin/wine"},
  };
  // Valve's Proton builds are games of a library; those of others are compatibility tools.
  for (const fs::path& library : SteamLibraries(home)) places.push_back({"Steam", library / "steamapps/common", "files/bin/wine", "Proton"});
  for (const fs::path& root : SteamRoots(home)) places.push_back({"Steam", root / "compatibilitytools.d", "files/bin/wine"});
  return places;
}

}  // namespace

std::vector<WineRunner> FindWineRunners(const fs::path& home, std::string_view pathList) {
  std::vector<WineRunner> runners;
  for (size_t start = 0; start <= pathList.size();) {
    const size_t end = std::min(pathList.find(':', start), pathList.size());
    // An empty entry is the current folder, which no runner is looked for in.
    if (end > start && IsProgram(fs::path(pathList.substr(start, end - start)) / "wine")) {
      runners.push_back({"wine", ""});
      break;
    }
    start = end + 1;
  }
  std::set<fs::path> seen;
  for (const Place& place : PlacesIn(home)) {
    std::vector<WineRunner> found;
    std::error_code error;
    for (fs::directory_iterator it(place.folder, fs::directory_options::skip_permission_denied, error), end; !error && it != end;
         it.increment(error)) {
      const std::string name = it->path().filename().string();
      const fs::path wine = it->path() / place.wine;
      std::error_code canonicalError;
      const fs::path canonical = fs::canonical(wine, canonicalError);
      if (!name.starts_with(place.namedLike) || !IsProgram(wine) || canonicalError || !seen.insert(canonical).second) continue;
      g_autofree char* quoted = g_shell_quote(wine.c_str());
      found.push_back({std::string(place.manager) + ": " + name, quoted});
    }
    std::ranges::sort(found, {}, &WineRunner::name);
    runners.insert(runners.end(), found.begin(), found.end());
  }
  return runners;
}

}  // namespace wendrake
