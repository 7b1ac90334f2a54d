#include "platform/SteamLibraries.h"

#include <set>
#include <string>

#include "platform/GameManagerConfigs.h"
#include "platform/RegularFile.h"

namespace wendrake {
namespace {

namespace fs = std::filesystem;

// Relative to the home folder; ~/.steam/steam is usually a link to one of the others.
constexpr const char* kSteamRoots[] = {".steam/steam", ".local/share/Steam", ".var/app/com.valvesoftware.Steam/.local/share/Steam"};

// libraryfolders.vdf is small; anything else in its place is passed over.
constexpr std::size_t kMostVdfBytes = std::size_t{8} << 20;

std::vector<fs::path> Canonical(const std::vector<fs::path>& paths) {
  std::set<fs::path> unique;
  for (const fs::path& path : paths)
    if (std::error_code error; fs::is_directory(path, error))
      if (fs::path canonical = fs::canonical(path, error); !error) unique.insert(std::move(canonical));
  return {unique.begin(), unique.end()};
}

}  // namespace

std::vector<fs::path> SteamRoots(const fs::path& home) {
  std::vector<fs::path> roots;
  for (const char* root : kSteamRoots) roots.push_back(home / root);
  return Canonical(roots);
}

std::vector<fs::path> SteamLibraries(const fs::path& home) {
  std::vector<fs::path> libraries;
  for (const fs::path& root : SteamRoots(home)) {
    // The file names the root's own library too, and may name one many times.
    libraries.push_back(root);
    const std::string vdf = ReadRegularFile(root / "steamapps/libraryfolders.vdf", kMostVdfBytes).value_or(std::string());
    for (const std::string& folder : SteamLibraryFolders(vdf)) libraries.emplace_back(folder);
  }
  return Canonical(libraries);
}

}  // namespace wendrake
