#pragma once
// What "open" does on the desktop. What a file is decides how it starts, not its
// name: Windows programs start through Wine in the prefix that holds them, native
// programs start directly, anything else and addresses go to the default handler.
#include <gio/gio.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/PageHost.h"

namespace wendrake {

// What a start ran, tried to run, or in a dry run would run, so that a player can
// see why a start failed.
struct StartReport {
  // A program started directly: its command line, working folder and Wine prefix
  // (empty outside any prefix).
  std::vector<std::string> commandLine;
  std::string workingDirectory;
  std::string winePrefix;
  // An address or document: the desktop handler that opens it.
  std::string handler;
};

// What the desktop adds to a start: the started program's output goes to the log,
// and a program that fails at once is reported to the player, not left silent.
struct StartWatch {
  std::filesystem::path log;
  // Called from the main loop when a started program ended with a failure within
  // its first seconds; LastFailure() then says what failed.
  std::function<void()> endedAtOnce;
};

class ShellStarter : public IShell {
 public:
  // The runner command line for Windows programs, read at every start; empty for
  // `wine` from PATH.
  using WineCommandSource = std::function<std::string()>;

  // A dry run decides success exactly as a real start would, but starts nothing.
  explicit ShellStarter(WineCommandSource wineCommand = {}, bool dryRun = false) : wineCommand_(std::move(wineCommand)), dryRun_(dryRun) {}
  // Starts from now on are watched as `watch` says.
  void Watch(StartWatch watch);
  bool ShellOpen(std::u16string_view target) override { return Open(target, nullptr); }
  std::u16string LastFailure() const override;
  // Also says what was, or would be, started, as far as it was decided.
  bool Open(std::u16string_view target, StartReport* report);

 private:
  // What a start runs, or the desktop handler and address it opens.
  struct Decision {
    Decision() = default;
    Decision(const Decision&) = delete;
    Decision& operator=(const Decision&) = delete;
    ~Decision() { g_clear_object(&handler); }
    StartReport start;
    std::string uri;
    GAppInfo* handler = nullptr;
  };
  // Each answers false after saying why, for LastFailure.
  bool Decide(std::u16string_view target, Decision& decision);
  bool Start(const Decision& decision);
  bool Spawn(const StartReport& start);
  bool Fail(std::string failure);

  WineCommandSource wineCommand_;
  bool dryRun_;
  StartWatch watch_;
  // Shared with the watches of programs still in their first seconds.
  std::shared_ptr<std::string> lastFailure_ = std::make_shared<std::string>();
};

}  // namespace wendrake
