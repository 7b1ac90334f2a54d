#include "platform/GameSearch.h"

#include <algorithm>
#include <map>
#include <string>

#include "core/Text.h"
#include "platform/GameManagerConfigs.h"
#include "platform/RegularFile.h"
#include "platform/SteamLibraries.h"
#include "platform/WinePrefix.h"

namespace wendrake {
namespace {

namespace fs = std::filesystem;

// Where game managers keep prefixes or name them, relative to the home folder.
// Flatpak installations keep the same layout under ~/.var/app/<id>.
constexpr const char* kBottlesFolders[] = {".local/share/bottles/bottles", ".var/app/com.usebottles.bottles/data/bottles/bottles"};
constexpr const char* kLutrisGameConfigs[] = {".config/lutris/games", ".var/app/net.lutris.Lutris/config/lutris/games"};
constexpr const char* kHeroicGameConfigs[] = {".config/heroic/GamesConfig", ".var/app/com.heroicgameslauncher.hgl/config/heroic/GamesConfig"};

// Game managers' configurations are small; anything else in their place is
// passed over, whatever stands there.
constexpr std::size_t kMostConfigBytes = std::size_t{8} << 20;

std::string ReadConfig(const fs::path& file) { return ReadRegularFile(file, kMostConfigBytes).value_or(std::string()); }

// The hive cannot hold a line break, so such a path could never be the game's.
bool HoldsLineBreak(const fs::path& path) { return path.native().find_first_of("\r\n") != std::string::npos; }

class Search {
 public:
  Search(const fs::path& home, const GameSearchLimits& limits) : home_(home), limits_(limits) {}

  std::vector<fs::path> Run() {
    // Every place has a budget of its own, so a crowded one leaves the others theirs.
    AddPrefix(home_ / ".wine");
    InPlace([&] { FindPrefixesUnder(home_ / "Games", limits_.prefixDepth); });
    for (const char* folder : kBottlesFolders)
      InPlace([&] { ForEachEntry(home_ / folder, [&](const fs::directory_entry& entry) { AddPrefix(entry.path()); }); });
    for (const char* folder : kLutrisGameConfigs)
      InPlace([&] { ForEachFile(home_ / folder, ".yml", [&](const std::string& text) { AddPrefixes(LutrisPrefixes(text)); }); });
    for (const char* folder : kHeroicGameConfigs)
      InPlace([&] { ForEachFile(home_ / folder, ".json", [&](const std::string& text) { AddPrefixes(HeroicPrefixes(text)); }); });
    // Proton keeps a prefix per game in compatdata/<app id>/pfx of every Steam
    // library, each library a place of its own.
    for (const fs::path& library : SteamLibraries(home_))
      InPlace([&] { ForEachEntry(library / "steamapps/compatdata", [&](const fs::directory_entry& entry) { AddPrefix(entry.path() / "pfx"); }); });

    for (const auto& prefix : prefixes_) InPlace([&] { SearchFolder(prefix.first / "drive_c", limits_.driveDepth, prefix.second); });
    std::ranges::sort(found_, [](const Found& a, const Found& b) { return a.lastUsed != b.lastUsed ? a.lastUsed > b.lastUsed : a.path < b.path; });
    std::vector<fs::path> paths;
    for (const auto& found : found_) paths.push_back(found.path);
    return paths;
  }

 private:
  struct Found {
    fs::path path;
    fs::file_time_type lastUsed;
  };

  template <typename Walk>
  void InPlace(Walk walk) {
    entries_ = 0;
    walk();
  }

  // Visits the folder's entries while the place's budget lasts; an unreadable
  // folder has none.
  template <typename Visit>
  void ForEachEntry(const fs::path& folder, Visit visit) {
    std::error_code error;
    for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, error), end; !error && it != end; it.increment(error)) {
      if (++entries_ > limits_.maxEntries) return;
      visit(*it);
    }
  }

  template <typename Read>
  void ForEachFile(const fs::path& folder, std::string_view extension, Read read) {
    ForEachEntry(folder, [&](const fs::directory_entry& entry) {
      std::error_code error;
      if (entry.path().extension() == extension && entry.is_regular_file(error)) read(ReadConfig(entry.path()));
    });
  }

  static bool IsRealFolder(const fs::directory_entry& entry) {
    std::error_code error;
    return entry.is_directory(error) && !entry.is_symlink(error);
  }

  // Wine touches the prefix's registry whenever it runs there, so its time tells
  // which prefix the player used last.
  void AddPrefix(const fs::path& folder) {
    if (!IsWinePrefix(folder)) return;
    std::error_code error;
    const fs::path canonical = fs::canonical(folder, error);
    if (error) return;
    const auto lastUsed = fs::last_write_time(canonical / "system.reg", error);
    prefixes_.emplace(canonical, error ? fs::file_time_type::min() : lastUsed);
  }

  void FindPrefixesUnder(const fs::path& folder, int depth) {
    if (IsWinePrefix(folder)) {
      AddPrefix(folder);
      return;
    }
    if (depth <= 0) return;
    ForEachEntry(folder, [&](const fs::directory_entry& entry) {
      if (IsRealFolder(entry)) FindPrefixesUnder(entry.path(), depth - 1);
    });
  }

  void AddPrefixes(const std::vector<std::string>& named) {
    for (const std::string& path : named) AddPrefix(path.starts_with("~/") ? home_ / path.substr(2) : fs::path(path));
  }

  // Windows' own folder is large and never holds the game.
  void SearchFolder(const fs::path& folder, int depth, fs::file_time_type lastUsed) {
    ForEachEntry(folder, [&](const fs::directory_entry& entry) {
      const std::string name = entry.path().filename().string();
      std::error_code error;
      if (IsRealFolder(entry)) {
        if (depth > 0 && !EqualsIgnoreAsciiCase(name, "windows")) SearchFolder(entry.path(), depth - 1, lastUsed);
      } else if (EqualsIgnoreAsciiCase(name, kPatcherFileName) && entry.is_regular_file(error) && !HoldsLineBreak(entry.path())) {
        found_.push_back({entry.path(), lastUsed});
      }
    });
  }

  fs::path home_;
  GameSearchLimits limits_;
  std::size_t entries_ = 0;
  std::map<fs::path, fs::file_time_type> prefixes_;
  std::vector<Found> found_;
};

}  // namespace

std::vector<fs::path> FindGame(const fs::path& home, const GameSearchLimits& limits) { return Search(home, limits).Run(); }

}  // namespace wendrake
