/*
 * Builds a throwaway installation folder under the system temp directory and writes the files a
 * test needs into it. The root comes from mkdtemp, with bin and Temp made inside. WriteFile
 * underlies the registry export, the update catalog and the game folder setting, and PathWithOnly
 * makes a folder of links to chosen tools for use as PATH. The destructor deletes the whole tree.
 */
#include "support/TempInstallation.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace wendrake::testing {
namespace {

std::filesystem::path MakeTempRoot() {
  std::string pattern = (std::filesystem::temp_directory_path() / "wendrake-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in the buffer with a unique name and creates that folder.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  std::filesystem::create_directories(std::filesystem::path(pattern) / "bin");
  std::filesystem::create_directories(std::filesystem::path(pattern) / "Temp");
  return pattern;
}

std::string QuoteRegText(std::string_view text) {
  std::string quoted = "\"";
  for (char c : text) {
    // Backslash and quote get a backslash: C:\a"b becomes "C:\\a\"b".
    if (c == '\\' || c == '"') quoted.push_back('\\');
    quoted.push_back(c);
  }
  return quoted + "\"";
}

}  // namespace

TempInstallation::TempInstallation() : installation_(MakeTempRoot()) {}

TempInstallation::~TempInstallation() {
  // Errors are ignored throughout; symlinks are skipped so that nothing outside the root has its
  // permissions changed.
  std::error_code ignored;
  // A test may have left read-only folders behind.
  for (auto it = std::filesystem::recursive_directory_iterator(Root(), ignored); it != std::filesystem::recursive_directory_iterator();
       it.increment(ignored))
    if (!it->is_symlink()) std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(Root(), ignored);
}

std::filesystem::path TempInstallation::WriteFile(const std::filesystem::path& relative, std::string_view bytes) const {
  const auto path = Root() / relative;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Throws when the write fails, as when a test has made the folder read-only.
  if (!out) throw std::runtime_error("cannot write " + path.string());
  return path;
}

std::string TempInstallation::ReadFile(const std::filesystem::path& relative) const {
  // A missing file reads as an empty string.
  std::ifstream in(Root() / relative, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void TempInstallation::WriteHive(const std::vector<std::pair<std::string, std::string>>& values) const {
  // A registry export in text form with CRLF line ends, all values under one key.
  std::string text = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Wendrake]\r\n";
  for (const auto& [name, value] : values) text += QuoteRegText(name) + "=" + QuoteRegText(value) + "\r\n";
  WriteFile("registry.reg", text);
}

void TempInstallation::WriteCatalog(const std::vector<std::string>& plugNames) const {
  std::string items;
  int pid = 0;
  // Items are numbered from 1 in the order the names are given.
  for (const auto& name : plugNames) items += "        <item pid=\"" + std::to_string(++pid) + "\" ver=\"1.0\" PlugName=\"" + name + "\" />\r\n";
  WriteFile("update_info.xml",
            "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<Wendrake>\r\n    <plugin>\r\n" + items + "    </plugin>\r\n</Wendrake>\r\n");
}

std::filesystem::path TempInstallation::MakeGameFolder(const std::vector<std::pair<std::string, std::string>>& otherValues) const {
  const auto game = Root() / "game";
  std::filesystem::create_directories(game);
  auto values = otherValues;
  // PluginPath goes after the other values and ends in a slash.
  values.emplace_back("PluginPath", game.string() + "/");
  WriteHive(values);
  return game;
}

std::string TempInstallation::PathWithOnly(const std::vector<std::string>& programs) const {
  const auto folder = Root() / "machine-tools";
  std::filesystem::create_directories(folder);
  for (const auto& program : programs) {
    std::stringstream path(::getenv("PATH") ? ::getenv("PATH") : "");
    std::filesystem::path found;
    // Takes the first PATH folder holding an executable of that name, skipping empty entries.
    for (std::string place; found.empty() && std::getline(path, place, ':');)
      if (!place.empty() && ::access((std::filesystem::path(place) / program).c_str(), X_OK) == 0) found = std::filesystem::path(place) / program;
    if (found.empty()) throw std::runtime_error("the tests need " + program);
    std::error_code exists;
    // If the link already exists, as after an earlier call, the error is ignored and the old link
    // stays.
    std::filesystem::create_symlink(found, folder / program, exists);
  }
  return folder.string();
}

}  // namespace wendrake::testing
