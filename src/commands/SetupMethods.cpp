/*
 * Page methods that set up how the game is started. The Wine command is checked, then stored in
 * the settings key, and read back from it. Wine runners and game patchers come from searches of
 * the home folder and PATH, returned to the page as flat text lists.
 */
#include "commands/SetupMethods.h"

#include <glib.h>

#include "commands/SettingsStore.h"
#include "core/Text.h"
#include "platform/GameSearch.h"
#include "platform/HomeFolder.h"
#include "platform/WineRunners.h"

namespace wendrake {
namespace {

// A command line the program can split into words, as starting a program does.
bool IsCommandLine(const std::string& command) {
  g_auto(GStrv) words = nullptr;
  // An empty command means wine from PATH and is taken without parsing. Otherwise the command must
  // split into words, so "wine 'a" with its unclosed quote is refused.
  return command.empty() || g_shell_parse_argv(command.c_str(), nullptr, &words, nullptr);
}

}  // namespace

std::u16string GetWineCommand(const PageHost& view) { return ToUtf16(ReadWineCommand(view.Install())); }

std::int32_t SetWineCommand(const PageHost& view, std::u16string_view command) {
  // A command holding a lone surrogate is refused before it is converted to UTF-8 and checked.
  if (HasLoneSurrogate(command) || !IsCommandLine(ToUtf8(command))) return 0;
  return OpenSettingsKey(view.Install()).SetValue(SettingsValue::WineCommand, command) ? 1 : 0;
}

std::vector<std::u16string> GetWineRunners(const PageHost&) {
  const char* path = g_getenv("PATH");
  std::vector<std::u16string> fields;
  // Each runner adds two texts, its name then its command, so three runners give six. An unset
  // PATH is searched as an empty one.
  for (const WineRunner& runner : FindWineRunners(HomeFolder(), path ? path : ""))
    fields.insert(fields.end(), {ToUtf16(runner.name), ToUtf16(runner.command)});
  return fields;
}

std::vector<std::u16string> FindGames(const PageHost&) {
  const std::filesystem::path home = HomeFolder();
  std::vector<std::u16string> paths;
  // Without one, the search would look wherever we run.
  if (home.empty()) return paths;
  for (const std::filesystem::path& path : FindGame(home)) paths.push_back(ToUtf16(path.string()));
  return paths;
}

}  // namespace wendrake
