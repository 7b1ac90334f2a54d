// Finding the patcher in fake home folders laid out as each game manager lays them.
#include "platform/GameSearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/GameManagerConfigs.h"
#include "support/TempInstallation.h"

namespace wendrake {
namespace {

namespace fs = std::filesystem;

// Written as system.reg in each prefix; that file's write time is what the ordering test changes.
constexpr std::string_view kRegistry = "WINE REGISTRY Version 2\n";

// A temporary folder standing in as the player's home; each Home gets its own.
struct Home {
  testing::TempInstallation folder;

  const fs::path& Path() const { return folder.Root(); }
  // A prefix with the patcher at `game` below drive_c (none when empty).
  void Prefix(const fs::path& prefix, const fs::path& game = {}) const {
    // The prefix gets system.reg and drive_c/windows/system32 before any patcher is written below
    // drive_c.
    folder.WriteFile(prefix / "system.reg", kRegistry);
    fs::create_directories(Path() / prefix / "drive_c/windows/system32");
    if (!game.empty()) folder.WriteFile(prefix / "drive_c" / game, "MZ");
  }
  // Runs FindGame on the home and makes each result relative to it, so expectations don't carry
  // the temporary root. The order stays FindGame's own.
  std::vector<std::string> Found(const GameSearchLimits& limits = {}) const {
    std::vector<std::string> relative;
    for (const auto& path : FindGame(Path(), limits)) relative.push_back(path.lexically_relative(Path()).string());
    return relative;
  }
};

// Three levels below drive_c: two folders, then the patcher.
constexpr const char* kGame = "Program Files (x86)/Rift/riftpatchchinese.exe";

// Each layout builds one home and lists, sorted, what must be found there; an empty list means
// nothing may be reported.
TEST(GameSearch, FindsThePatcherInEachGameManagersPrefixes) {
  struct Case {
    const char* layout;
    void (*make)(const Home&);
    std::vector<std::string> found;
  };
  // kGame, three levels below drive_c, is found, while the too-deep patcher, six levels down, is
  // not. Results keep the name as written, so RiftPatchChinese.EXE is reported in capitals.
  const Case cases[] = {
      {"the default prefix", [](const Home& h) { h.Prefix(".wine", kGame); }, {".wine/drive_c/Program Files (x86)/Rift/riftpatchchinese.exe"}},
      {"a prefix under ~/Games, name in capitals",
       [](const Home& h) { h.Prefix("Games/rift", "Rift/RiftPatchChinese.EXE"); },
       {"Games/rift/drive_c/Rift/RiftPatchChinese.EXE"}},
      {"Heroic's default prefixes",
       [](const Home& h) { h.Prefix("Games/Heroic/Prefixes/default/Rift", "Rift/riftpatchchinese.exe"); },
       {"Games/Heroic/Prefixes/default/Rift/drive_c/Rift/riftpatchchinese.exe"}},
      {"a prefix named in Lutris's game configuration",
       [](const Home& h) {
         // The prefix sits where no default place is, so only the prefix line of the game
         // configuration file can lead the search to it.
         h.Prefix("elsewhere/rift", "Rift/riftpatchchinese.exe");
         h.folder.WriteFile(".config/lutris/games/rift-1700000000.yml",
                            "game:\n  exe: drive_c/Rift/riftpatchchinese.exe\n  prefix: " + (h.Path() / "elsewhere/rift").string() + "\nwine: {}\n");
       },
       {"elsewhere/rift/drive_c/Rift/riftpatchchinese.exe"}},
      {"a prefix named in Heroic's game configuration",
       [](const Home& h) {
         // Reached only through the winePrefix value in the JSON game configuration.
         h.Prefix("heroic-prefix", "Rift/riftpatchchinese.exe");
         h.folder.WriteFile(".config/heroic/GamesConfig/Rift.json",
                            R"({"Rift": {"winePrefix": ")" + (h.Path() / "heroic-prefix").string() + R"(", "wineVersion": {}}})");
       },
       {"heroic-prefix/drive_c/Rift/riftpatchchinese.exe"}},
      {"Bottles, native and Flatpak",
       [](const Home& h) {
         // Two bottle roots, one under .local/share and one under .var/app, are each searched.
         h.Prefix(".local/share/bottles/bottles/Rift", "Rift/riftpatchchinese.exe");
         h.Prefix(".var/app/com.usebottles.bottles/data/bottles/bottles/Games", "Rift/riftpatchchinese.exe");
       },
       {".local/share/bottles/bottles/Rift/drive_c/Rift/riftpatchchinese.exe",
        ".var/app/com.usebottles.bottles/data/bottles/bottles/Games/drive_c/Rift/riftpatchchinese.exe"}},
      {"Proton's compatdata, also in a second Steam library",
       [](const Home& h) {
         // The second library is known only from the path entry in libraryfolders.vdf, and each
         // compatdata/<id>/pfx below a library is a prefix.
         h.Prefix(".local/share/Steam/steamapps/compatdata/2101/pfx", kGame);
         h.Prefix("SteamLibrary/steamapps/compatdata/2102/pfx", "Rift/riftpatchchinese.exe");
         h.folder.WriteFile(".local/share/Steam/steamapps/libraryfolders.vdf",
                            "\"libraryfolders\"\n{\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" + (h.Path() / "SteamLibrary").string() + "\"\n\t}\n}\n");
       },
       {".local/share/Steam/steamapps/compatdata/2101/pfx/drive_c/Program Files (x86)/Rift/riftpatchchinese.exe",
        "SteamLibrary/steamapps/compatdata/2102/pfx/drive_c/Rift/riftpatchchinese.exe"}},
      {"a prefix without the game, and a game outside any prefix",
       [](const Home& h) {
         // A prefix without the patcher adds nothing. A patcher outside any prefix, with no
         // system.reg above it, isn't found.
         h.Prefix(".wine");
         h.folder.WriteFile("Games/loose/riftpatchchinese.exe", "MZ");
       },
       {}},
      {"too deep below drive_c", [](const Home& h) { h.Prefix(".wine", "a/b/c/d/e/riftpatchchinese.exe"); }, {}},
      {"a folder named like the patcher",
       [](const Home& h) {
         // A directory named like the patcher is not reported.
         h.Prefix(".wine");
         fs::create_directories(h.Path() / ".wine/drive_c/riftpatchchinese.exe");
       },
       {}},
      {"link loops and links out of the prefix",
       [](const Home& h) {
         // drive_c/loop points back to drive_c and Desktop to the whole home. Still, the patcher
         // is reported only once.
         h.Prefix(".wine", kGame);
         fs::create_directory_symlink(h.Path() / ".wine/drive_c", h.Path() / ".wine/drive_c/loop");
         fs::create_directories(h.Path() / ".wine/drive_c/users/player");
         fs::create_directory_symlink(h.Path(), h.Path() / ".wine/drive_c/users/player/Desktop");
         // The same prefix reached twice is searched once.
         fs::create_directory_symlink(h.Path() / ".wine", h.Path() / ".steam");
       },
       {".wine/drive_c/Program Files (x86)/Rift/riftpatchchinese.exe"}},
      {"an unreadable folder beside the game",
       [](const Home& h) {
         // With no permissions on locked, its contents can't be listed. The search passes on and
         // still finds the patcher.
         h.Prefix(".wine", kGame);
         fs::create_directories(h.Path() / ".wine/drive_c/locked/inner");
         fs::permissions(h.Path() / ".wine/drive_c/locked", fs::perms::none);
       },
       {".wine/drive_c/Program Files (x86)/Rift/riftpatchchinese.exe"}},
  };
  // A fresh Home per case keeps each layout apart.
  for (const auto& c : cases) {
    Home home;
    c.make(home);
    // The order is the next test's business.
    auto found = home.Found();
    std::ranges::sort(found);
    EXPECT_EQ(found, c.found) << c.layout;
    std::error_code ignored;
    // locked gets its permissions back so the temporary folder can be removed. The error is
    // ignored because most layouts have no such folder.
    fs::permissions(home.Path() / ".wine/drive_c/locked", fs::perms::owner_all, ignored);
  }
}

// Results follow system.reg's write time, newest first: Games/rift at now, .wine a day old,
// Games/old thirty days old.
TEST(GameSearch, TheMostRecentlyUsedPrefixComesFirst) {
  Home home;
  home.Prefix(".wine", kGame);
  home.Prefix("Games/rift", kGame);
  home.Prefix("Games/old", kGame);
  const auto now = fs::file_time_type::clock::now();
  fs::last_write_time(home.Path() / ".wine/system.reg", now - std::chrono::hours(24));
  fs::last_write_time(home.Path() / "Games/rift/system.reg", now);
  fs::last_write_time(home.Path() / "Games/old/system.reg", now - std::chrono::hours(24 * 30));
  const std::string game = std::string("/drive_c/") + kGame;
  EXPECT_EQ(home.Found(), (std::vector<std::string>{"Games/rift" + game, ".wine" + game, "Games/old" + game}));
}

TEST(GameSearch, EachPlaceHasItsOwnEntryBudget) {
  Home home;
  home.Prefix(".wine", kGame);
  // Fifty empty files give ~/Games more entries than a budget of 20.
  for (int i = 0; i < 50; ++i) home.folder.WriteFile("Games/file" + std::to_string(i), "");
  // ~/Games spent its budget; the default prefix still has its own.
  EXPECT_EQ(home.Found({.maxEntries = 20}).size(), 1u);
  // Three entries lead to the game: a budget of two never reaches it.
  EXPECT_EQ(home.Found({.maxEntries = 2}), std::vector<std::string>{});
}

// A line of any length costs its length: read without a regular expression, it
// never runs the stack out.
TEST(GameSearch, ReadsConfigurationsWithVeryLongLines) {
  // Each configuration mixes unusable long text with a real entry, and both real prefixes must
  // still be found.
  Home home;
  home.Prefix("lutris-prefix", kGame);
  home.Prefix("SteamLibrary/steamapps/compatdata/1/pfx", kGame);
  // 100001 characters: a slash and 100000 a's.
  const std::string longPath = "/" + std::string(100000, 'a');
  // A quoted prefix of 50000 characters, naming nothing on disk.
  home.folder.WriteFile(".config/lutris/games/long.yml", "game:\n  prefix: '" + longPath.substr(0, 50000) + "'\n");
  home.folder.WriteFile(".config/lutris/games/rift.yml", "game:\n  prefix: \"" + (home.Path() / "lutris-prefix").string() + "\"\n");
  // Entry 0 is a path of 100001 characters and entry 1 is the real library. Entry 2 is a long
  // string whose quote never closes before the end.
  home.folder.WriteFile(".local/share/Steam/steamapps/libraryfolders.vdf", "\"libraryfolders\"\n{\n\t\"0\" { \"path\" \"" + longPath +
                                                                                 "\" }\n\t\"1\" { \"path\" \"" + (home.Path() / "SteamLibrary").string() +
                                                                                 "\" }\n\t\"2\" { \"path\" \"" + longPath + "\n}\n");
  auto found = home.Found();
  std::ranges::sort(found);
  EXPECT_EQ(found, (std::vector<std::string>{"SteamLibrary/steamapps/compatdata/1/pfx/drive_c/" + std::string(kGame),
                                             "lutris-prefix/drive_c/" + std::string(kGame)}));
}

// No setting can keep a path holding a line break, and a list of one path a line
// cannot show it.
TEST(GameSearch, PassesOverPathsHoldingALineBreak) {
  // A line break or carriage return in the prefix folder, or in a folder below drive_c, rules the
  // patcher out.
  Home home;
  home.Prefix("Games/two\nlines", kGame);
  home.Prefix("Games/carriage\rreturn", kGame);
  home.Prefix(".wine", "Rift\n/riftpatchchinese.exe");
  EXPECT_EQ(home.Found(), std::vector<std::string>{});
}

// The three readers take a configuration's text and return the folders it names, in order.
TEST(GameManagerConfigs, ReadTheNamedFoldersAsEachManagerWritesThem) {
  using Names = std::vector<std::string>;
  // prefix lines may end in CRLF, be indented by a tab, and hold a value bare or in single or
  // double quotes, with trailing spaces dropped. wine_prefix, an empty value, empty quotes and the
  // bare /it's give nothing.
  const std::pair<std::string, Names> lutris[] = {
      {"game:\n  exe: x\n  prefix: /home/p/Games/rift\r\nwine: {}\n", {"/home/p/Games/rift"}},
      {"prefix: '~/Games/a b'  \n\tprefix: \"/q\"\n", {"~/Games/a b", "/q"}},
      {"wine_prefix: /no\nprefix:\nprefix: ''\nprefix: /it's\n", {}},
  };
  for (const auto& [text, names] : lutris) EXPECT_EQ(LutrisPrefixes(text), names) << text;
  // winePrefix is taken only as a string inside an object. A number is skipped, and an array, or
  // text cut off before it closes, gives nothing.
  const std::pair<std::string, Names> heroic[] = {
      {R"({"Rift": {"winePrefix": "/p/Rift", "wineVersion": {}}, "version": "v0", "Other": {"winePrefix": 3}})", {"/p/Rift"}},
      {R"(["winePrefix"])", {}},
      {R"({"Rift": {"winePrefix": "/p")", {}},
  };
  for (const auto& [text, names] : heroic) EXPECT_EQ(HeroicPrefixes(text), names) << text;
  // The path key matches in any case, and the apps block inside entry 0 is passed over. The value
  // has the file's escapes undone, so C:\\Games\\\"Q\" in the file becomes C:\Games\"Q".
  const std::pair<std::string, Names> steam[] = {
      {"\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"/s/Steam\"\n\t\t\"apps\" { \"1\" \"2\" }\n\t}\n"
       "\t\"1\" { \"PATH\" \"C:\\\\Games\\\\\\\"Q\\\"\" }\n}\n",
       {"/s/Steam", "C:\\Games\\\"Q\""}},
      // A "path" that is a value, in a comment, or before a block is no library.
      {"\"label\" \"path\" \"x\" \"y\" // \"path\" \"/c\"\n\"path\" { \"a\" \"b\" }\n\"path\" \"\"", {}},
  };
  for (const auto& [text, names] : steam) EXPECT_EQ(SteamLibraryFolders(text), names) << text;
}

}  // namespace
}  // namespace wendrake
