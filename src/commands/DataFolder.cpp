#include "commands/DataFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "commands/RegistryHive.h"
#include "commands/SettingsStore.h"
#include "core/Text.h"
#include "platform/AtomicFile.h"

namespace wendrake {
namespace {

namespace fs = std::filesystem;

// Whole or not at all, and never over a file that exists: the launcher and
// wendrakectl may both be starting for the first time.
bool CreateOnce(const fs::path& file, const std::string& bytes) {
  if (fs::exists(file)) return true;
  const fs::path part = file.string() + ".new-" + std::to_string(::getpid());
  const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) && ::fsync(fd) == 0;
  ::close(fd);
  const bool placed = written && (::link(part.c_str(), file.c_str()) == 0 || errno == EEXIST);
  ::unlink(part.c_str());
  return placed;
}

// A file the program ships no default for is left to whoever makes it later.
bool CreateFromDefault(const Installation& installation, const fs::path& file) {
  const auto bytes = ReadWholeFile(installation.DefaultsFolder() / file.filename());
  return !bytes || CreateOnce(file, *bytes);
}

}  // namespace

DataFolderProblem PrepareDataFolder(const Installation& installation) {
  if (!installation.KeepsDataApart()) return DataFolderProblem::kNone;
  const fs::path& folder = installation.DataFolder();
  std::error_code error;
  fs::create_directories(folder.parent_path(), error);
  // The player's settings and add-on list are nobody else's business; a folder
  // that was there already (a link the player made, say) keeps its mode.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return DataFolderProblem::kCannotMake;
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return DataFolderProblem::kNotAFolder;
  if (!MayWrite(folder)) return DataFolderProblem::kNotWritable;
  fs::create_directories(installation.TempFolder(), error);
  if (error) return DataFolderProblem::kCannotMake;

  RegistryHive hive = RegistryHive::Parse(ReadWholeFile(installation.DefaultsFolder() / "registry.reg").value_or(std::string()));
  const std::u16string key = u"HKEY_LOCAL_MACHINE\\" + std::u16string(kSettingsKeyPath);
  hive.SetValue(key, RegistryValue::String(SettingsValue::Home, ToUtf16(installation.DataFolder().string())));
  const bool made = CreateOnce(installation.HivePath(), hive.Serialize()) && CreateFromDefault(installation, installation.CatalogPath()) &&
                    CreateFromDefault(installation, installation.ReferenceCatalogPath());
  if (!made) return DataFolderProblem::kCannotMake;
  // The version is the program's, not the player's: an upgraded package brings its own,
  // as an installer writes it over the old one.
  if (const RegistryValue* shipped = hive.FindValue(key, SettingsValue::Version)) {
    const RegistryKey settings = OpenSettingsKey(installation);
    if (settings.QueryValue(SettingsValue::Version) != shipped->Text()) settings.SetValue(SettingsValue::Version, shipped->Text());
  }
  return DataFolderProblem::kNone;
}

const char* DescribeDataFolderProblem(DataFolderProblem problem) {
  switch (problem) {
    case DataFolderProblem::kNone: return "is ready";
    case DataFolderProblem::kNotAFolder: return "is no folder";
    case DataFolderProblem::kNotWritable: return "may not be written";
    case DataFolderProblem::kCannotMake: return "cannot be made or written";
  }
  return "";
}

}  // namespace wendrake
