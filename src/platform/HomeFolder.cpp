/*
 * Returns the home folder, taken from HOME or else from the password database.
 */
#include "platform/HomeFolder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace wendrake {

std::filesystem::path HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && std::filesystem::path(home).is_absolute()) return home;
  // Reached when HOME is unset or relative. A relative database entry also gives empty.
  if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir && std::filesystem::path(entry->pw_dir).is_absolute())
    return entry->pw_dir;
  return {};
}

}  // namespace wendrake
