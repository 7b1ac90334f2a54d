/*
 * Makes six private folders under the given folder and builds a started program's environment.
 * That environment is the test process's own, minus variables that tie a program to the real
 * desktop, plus the session's XDG folders, HOME, the x11 GDK backend and DISPLAY. It includes a
 * session bus and accessibility only when their addresses are given.
 */
#include "harness/TestSession.h"

#include <cstdlib>
#include <map>
#include <stdexcept>

#include "platform/PrivateFolder.h"

// The process environment, walked entry by entry below.
extern char** environ;

namespace wendrake::programtest {

TestSession::TestSession(std::filesystem::path folder) : folder_(std::move(folder)) {
  // Stops with an exception at the first folder that cannot be made private; folders made before
  // it stay.
  for (const char* name : {"run", "state", "cache", "data", "config", "home"})
    if (!MakePrivateFolders(folder_ / name)) throw std::runtime_error("cannot make " + (folder_ / name).string() + " private");
}

std::vector<std::string> TestSession::Environment(const std::string& sessionBus, const std::string& accessibilityBus) const {
  // A std::map, so these entries are appended in name order.
  std::map<std::string, std::string> own = {
      {"XDG_RUNTIME_DIR", (folder_ / "run").string()},
      {"XDG_STATE_HOME", StateHome().string()},
      {"XDG_CACHE_HOME", CacheHome().string()},
      {"XDG_DATA_HOME", DataHome().string()},
      {"XDG_CONFIG_HOME", (folder_ / "config").string()},
      {"HOME", (folder_ / "home").string()},
      {"GDK_BACKEND", "x11"},
      {"DISPLAY", std::getenv("DISPLAY") ? std::getenv("DISPLAY") : ""},
  };
  // Without an accessibility bus, NO_AT_BRIDGE=1 keeps the AT-SPI bridge off.
  if (accessibilityBus.empty())
    own["NO_AT_BRIDGE"] = "1";
  else
    own["AT_SPI_BUS_ADDRESS"] = accessibilityBus;
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    // A desktop session's own display, buses, accessibility choices and start-up
    // notification stay out.
    if (own.contains(name) || name == "WAYLAND_DISPLAY" || name == "DBUS_SESSION_BUS_ADDRESS" || name == "DESKTOP_STARTUP_ID" ||
        name == "XDG_ACTIVATION_TOKEN" || name == "NO_AT_BRIDGE" || name == "AT_SPI_BUS_ADDRESS" || name == "GTK_A11Y")
      continue;
    environment.push_back(text);
  }
  for (const auto& [name, value] : own) environment.push_back(name + "=" + value);
  // The inherited address was dropped above, so without a session bus the program gets no
  // DBUS_SESSION_BUS_ADDRESS at all.
  if (!sessionBus.empty()) environment.push_back("DBUS_SESSION_BUS_ADDRESS=" + sessionBus);
  return environment;
}

}  // namespace wendrake::programtest
