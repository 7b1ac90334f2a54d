#include "commands/GameCommands.h"

#include <algorithm>
#include <vector>

#include "commands/SettingsStore.h"
#include "core/Text.h"

namespace wendrake {
namespace {

// The path's own file is the patcher, in any case (Wine keeps the case its
// installer gave it), once "." and ".." are resolved: a path that only mentions
// it ("…\riftpatchchinese.exe\..\cmd.exe", a folder named after it) would
// have the game start another program.
bool NamesThePatcher(std::u16string_view path) {
  std::vector<std::u16string_view> resolved;
  std::u16string_view last;
  for (std::size_t start = 0;;) {
    const std::size_t end = path.find_first_of(u"/\\", start);
    last = path.substr(start, end == std::u16string_view::npos ? std::u16string_view::npos : end - start);
    if (last == u"..") {
      if (!resolved.empty()) resolved.pop_back();
    } else if (!last.empty() && last != u".") {
      resolved.push_back(last);
    }
    if (end == std::u16string_view::npos) break;
    start = end + 1;
  }
  if (last.empty() || last == u"." || last == u".." || resolved.empty()) return false;
  std::u16string name(resolved.back());
  std::ranges::transform(name, name.begin(), AsciiLower);
  return name == u"riftpatchchinese.exe";
}

}  // namespace

std::int32_t IsExistGamePath(const PageHost& view) {
  CRegistry registry(OpenSettingsKey(view.Install()));
  std::u16string path;
  const bool known = registry.Key.IsOpen() && registry.Read(SettingsValue::OsmarGamePath, path) && !path.empty();
  registry.Close();
  return known ? 1 : 0;
}

void RunGame(const PageHost& view) {
  if (IsExistGamePath(view) == 1)
    ExecuteGame(view);
  else
    SelectGamePath(view, 1);
}

void SelectGamePath(const PageHost& view, std::int32_t mode) {
  if (IsExistGamePath(view) == 1) {
    if (mode == 1) ExecuteGame(view);
    return;
  }
  const std::u16string_view page = mode == 0 ? u"..\\UI\\pages\\sc\\select_game.html" : u"..\\UI\\pages\\sc\\run_game.html";
  view.HoldingWindow().RunPageDialog({view.Install().ModuleRelative(page).string(), 520, 204, u""});
}

void SelectGameOK(const PageHost& view, std::u16string_view path, std::int32_t mode) {
  if (!NamesThePatcher(path)) {
    view.ShowMsgBox(u"1011");
    return;
  }
  const std::u16string_view keyPath = IsWow64() ? kWow64SettingsKeyPath : kSettingsKeyPath;
  const RegistryKey machine = RegistryKey::LocalMachine(view.Install().HivePath());
  // A created key is a lasting one: later runs look for the game path in it.
  CRegistry registry(machine.OpenSubKey(keyPath));
  if (!registry.Key.IsOpen()) {
    registry.Key = machine;
    if (!registry.Create(keyPath)) registry.Key = RegistryKey();
  }
  if (!registry.Key.SetValue(SettingsValue::OsmarGamePath, path))
    view.ShowMsgBox(u"1010");
  else if (mode == 1)
    ExecuteGame(view);
  registry.Close();
}

void ExecuteGame(const PageHost& view) {
  CRegistry registry(OpenSettingsKey(view.Install()));
  std::u16string path;
  if (!registry.Key.IsOpen() || !registry.Read(SettingsValue::OsmarGamePath, path))
    view.ShowMsgBox(u"1013");
  else if (view.Services().shell.ShellOpen(path))
    view.HoldingWindow().Minimize();
  else
    view.ShowMsgBox(u"1012");
  registry.Close();
}

std::u16string StartFailure(const PageHost& view) { return view.Services().shell.LastFailure(); }

}  // namespace wendrake
