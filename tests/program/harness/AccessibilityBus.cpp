#include "harness/AccessibilityBus.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "harness/Wait.h"

namespace wendrake::programtest {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLauncher = "/usr/libexec/at-spi-bus-launcher";
constexpr double kStartSeconds = 15;

// What the launcher's GetAddress answers; empty while it is not on the bus yet.
std::string AskAddress(GDBusConnection* session) {
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
                                                          G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  if (!reply) return "";
  const gchar* address = nullptr;
  g_variant_get(reply, "(&s)", &address);
  return address;
}

}  // namespace

AccessibilityBus::AccessibilityBus() {
  std::string pattern = (fs::temp_directory_path() / "wendrake-a11y-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a folder for the accessibility bus");
  runtime_ = pattern;

  // No DISPLAY: the launcher would publish the bus on the display's root window,
  // where a later test's programs could find this one's bus after it is gone.
  const std::vector<std::string> environment = {
      "PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"),
      "DBUS_SESSION_BUS_ADDRESS=" + session_.Address(),
      "XDG_RUNTIME_DIR=" + runtime_.string(),
      "HOME=" + runtime_.string(),
      "GSETTINGS_BACKEND=memory",
  };
  std::vector<char*> envp;
  for (const auto& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  // What the launcher and its bus say goes to a log, read only when the bus does
  // not come up: as root the bus complains about every fd limit it cannot raise.
  const fs::path log = runtime_ / "launcher.log";
  const int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (logFd >= 0 && in >= 0) launcher_ = ::fork();
  if (launcher_ == 0) {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    ::dup2(in, 0);
    ::dup2(logFd, 1);
    ::dup2(logFd, 2);
    char* argv[] = {const_cast<char*>(kLauncher), const_cast<char*>("--launch-immediately"), nullptr};
    ::execve(kLauncher, argv, envp.data());
    ::_exit(127);
  }
  // Set from both sides, so the group exists before either goes on.
  if (launcher_ > 0) ::setpgid(launcher_, launcher_);
  if (logFd >= 0) ::close(logFd);
  if (in >= 0) ::close(in);

  g_autoptr(GError) error = nullptr;
  g_autoptr(GDBusConnection) session = g_dbus_connection_new_for_address_sync(
      session_.Address().c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION), nullptr,
      nullptr, &error);
  if (launcher_ > 0 && session) RunUntil([&] { return !(address_ = AskAddress(session)).empty(); }, kStartSeconds);
  if (address_.empty()) {
    std::ifstream said(log);
    const std::string text((std::istreambuf_iterator<char>(said)), std::istreambuf_iterator<char>());
    Stop();
    throw std::runtime_error(std::string("the accessibility bus did not start (is at-spi2-core installed?)\n") + (error ? error->message : "") +
                             text);
  }
}

AccessibilityBus::~AccessibilityBus() { Stop(); }

void AccessibilityBus::Stop() {
  if (launcher_ > 0) {
    ::kill(-launcher_, SIGTERM);
    ::waitpid(launcher_, nullptr, 0);
    launcher_ = -1;
  }
  std::error_code error;
  if (!runtime_.empty()) fs::remove_all(runtime_, error);
}

}  // namespace wendrake::programtest
