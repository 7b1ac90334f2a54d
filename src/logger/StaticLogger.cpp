/*
 * Builds what a CStaticLogger forwards to, a FileLogger for kLogFile and otherwise a logger that
 * does nothing, and finds the default log file under the user's state directory.
 */
#include "logger/StaticLogger.h"

#include <cstdlib>
#include <utility>

#include "logger/FileLogger.h"
#include "platform/HomeFolder.h"

namespace wendrake {
namespace {

class SilentLogger final : public ILogger {
 public:
  void Write(int, std::string_view) override {}
  // Returning 0 makes StartLogging report failure and skip configuring.
  int Start(int, int, int) override { return 0; }
  void Stop() override {}
  void SetLevelLabel(int, std::string_view) override {}
  void SetTag(std::string_view) override {}
  void SetFileCheck(std::string_view) override {}
  void SetOverflow(std::string_view) override {}
};

std::shared_ptr<ILogger> Make(int kind, std::filesystem::path file) {
  if (kind == CStaticLogger::kLogFile) return std::make_shared<FileLogger>(std::move(file));
  return std::make_shared<SilentLogger>();
}

}  // namespace

std::filesystem::path DefaultLogFile() {
  // A relative XDG_STATE_HOME is skipped; without a home folder either, the result is an empty
  // path.
  std::filesystem::path state;
  // The base directory rules say a relative value is to be ignored.
  if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && std::filesystem::path(xdg).is_absolute())
    state = xdg;
  else if (const auto home = HomeFolder(); !home.empty())
    state = home / ".local" / "state";
  else
    return {};
  // With no usable XDG_STATE_HOME this is <home>/.local/state/wendrake/wendrake.log.
  return state / "wendrake" / "wendrake.log";
}

// The default path is looked up only for kLogFile.
CStaticLogger::CStaticLogger(int kind) : CStaticLogger(kind, kind == kLogFile ? DefaultLogFile() : std::filesystem::path()) {}

CStaticLogger::CStaticLogger(int kind, std::filesystem::path file)
    : implementation_(Make(kind, file)), file_(kind == kLogFile ? std::move(file) : std::filesystem::path()) {}

// An implementation passed in directly leaves file_ empty.
CStaticLogger::CStaticLogger(std::shared_ptr<ILogger> implementation) : implementation_(std::move(implementation)) {}

}  // namespace wendrake
