#include "platform/ShellStart.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>

#include "core/Installation.h"
#include "core/Text.h"
#include "platform/UniqueFd.h"
#include "platform/WinePrefix.h"

namespace wendrake {
namespace {

namespace fs = std::filesystem;

enum class FileKind { WindowsProgram, NativeProgram, Other };

bool HasScheme(std::string_view text, std::string_view scheme) {
  return text.size() > scheme.size() && EqualsIgnoreAsciiCase(text.substr(0, scheme.size()), scheme);
}

FileKind KindOf(const fs::path& file) {
  std::array<char, 4> head{};
  std::ifstream in(file, std::ios::binary);
  in.read(head.data(), head.size());
  const std::string_view start(head.data(), static_cast<size_t>(in.gcount()));
  if (start.starts_with("MZ")) return FileKind::WindowsProgram;
  const bool native = start.starts_with(
                          "\x7f"
                          "ELF") ||
                      start.starts_with("#!");
  return native && ::access(file.c_str(), X_OK) == 0 ? FileKind::NativeProgram : FileKind::Other;
}

// The runner's command line with its program found on PATH; nothing when it
// cannot be parsed.
std::optional<std::vector<std::string>> WineRunner(const std::string& configured) {
  std::vector<std::string> words{"wine"};
  if (!configured.empty()) {
    g_auto(GStrv) argv = nullptr;
    if (!g_shell_parse_argv(configured.c_str(), nullptr, &argv, nullptr)) return std::nullopt;
    words.assign(argv, argv + g_strv_length(argv));
  }
  return words;
}

bool IsRunnable(std::string& program) {
  g_autofree char* found = g_find_program_in_path(program.c_str());
  if (found) program = found;
  return found != nullptr;
}

// How long after its start a program that fails counts as not started: a broken
// prefix or runner ends within it, a game that ran for a while does not.
constexpr gint64 kEarlyEnd = 10 * G_USEC_PER_SEC;

std::string CommandText(const std::vector<std::string>& words) {
  std::string text;
  for (const auto& word : words) {
    g_autofree char* quoted = g_shell_quote(word.c_str());
    text += (text.empty() ? "" : " ") + std::string(quoted);
  }
  return text;
}

// The log's place right after the first line, where a small message box shows it.
std::string WithLog(std::string failure, const fs::path& log) {
  if (!log.empty()) failure.insert(std::min(failure.find('\n'), failure.size()), "\n详细信息见日志：" + log.string());
  return failure;
}

// A line of ours before the started program's own output in the log.
void AnnounceInLog(int logFd, const StartReport& start) {
  g_autoptr(GDateTime) now = g_date_time_new_now_local();
  g_autofree char* stamp = g_date_time_format(now, "%F %T");
  std::string line = std::string(stamp) + " wendrake[" + std::to_string(::getpid()) + "] starting " + CommandText(start.commandLine) + " in " +
                     start.workingDirectory + (start.winePrefix.empty() ? "" : " with WINEPREFIX=" + start.winePrefix) + "; its output follows\n";
  [[maybe_unused]] const ssize_t written = ::write(logFd, line.data(), line.size());
}

struct EarlyEndWatch {
  StartReport start;
  fs::path log;
  gint64 startedAt;
  std::function<void()> tell;
  std::shared_ptr<std::string> lastFailure;
};

void OnChildEnded(GPid pid, gint status, gpointer data) {
  std::unique_ptr<EarlyEndWatch> watch(static_cast<EarlyEndWatch*>(data));
  g_spawn_close_pid(pid);
  if (g_spawn_check_wait_status(status, nullptr) || g_get_monotonic_time() - watch->startedAt > kEarlyEnd) return;
  const bool signalled = WIFSIGNALED(status);
  const int number = signalled ? WTERMSIG(status) : WEXITSTATUS(status);
  g_warning("%s ended at once (%s %d)", CommandText(watch->start.commandLine).c_str(), signalled ? "signal" : "exit status", number);
  const std::string how = signalled ? "被信号 " + std::to_string(number) + " 终止" : "退出码 " + std::to_string(number);
  *watch->lastFailure = WithLog(fs::path(watch->start.commandLine.back()).filename().string() + " 启动后立即退出（" + how + "）。\n运行的命令：" +
                                    CommandText(watch->start.commandLine) + "\n文件夹：" + watch->start.workingDirectory,
                                watch->log);
  if (watch->tell) watch->tell();
}

// A program of its own session: ending the launcher's processes leaves it running.
void OwnSession(gpointer) { ::setsid(); }

}  // namespace

void ShellStarter::Watch(StartWatch watch) { watch_ = std::move(watch); }

std::u16string ShellStarter::LastFailure() const { return ToUtf16(*lastFailure_); }

// Unwatched, GLib's spawn runs the program through an intermediate child, so it is
// detached and reaped. Watched, the program is our own child in a session of its
// own, so that its end can be seen; either way a failed exec is reported here.
bool ShellStarter::Spawn(const StartReport& start) {
  std::vector<char*> argv;
  for (const auto& word : start.commandLine) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  g_auto(GStrv) environment = g_get_environ();
  if (!start.winePrefix.empty()) environment = g_environ_setenv(environment, "WINEPREFIX", start.winePrefix.c_str(), TRUE);
  const UniqueFd log(watch_.log.empty() ? -1 : ::open(watch_.log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (log.Get() >= 0) AnnounceInLog(log.Get(), start);
  const bool watched = static_cast<bool>(watch_.endedAtOnce);
  const auto flags = static_cast<GSpawnFlags>(G_SPAWN_STDIN_FROM_DEV_NULL | (watched ? G_SPAWN_DO_NOT_REAP_CHILD : 0));
  GPid pid = 0;
  g_autoptr(GError) error = nullptr;
  if (!g_spawn_async_with_pipes_and_fds(start.workingDirectory.c_str(), argv.data(), environment, flags, watched ? OwnSession : nullptr, nullptr, -1,
                                        log.Get(), log.Get(), nullptr, nullptr, 0, &pid, nullptr, nullptr, nullptr, &error)) {
    return Fail("无法运行 " + CommandText(start.commandLine) + "：" + error->message);
  }
  if (watched) g_child_watch_add(pid, OnChildEnded, new EarlyEndWatch{start, watch_.log, g_get_monotonic_time(), watch_.endedAtOnce, lastFailure_});
  return true;
}

bool ShellStarter::Open(std::u16string_view target, StartReport* report) {
  Decision decision;
  const bool started = Decide(target, decision) && (dryRun_ || Start(decision));
  if (started) lastFailure_->clear();
  if (report) *report = std::move(decision.start);
  return started;
}

bool ShellStarter::Fail(std::string failure) {
  g_warning("start failed: %s", failure.c_str());
  *lastFailure_ = WithLog(std::move(failure), watch_.log);
  return false;
}

bool ShellStarter::Decide(std::u16string_view target, Decision& decision) {
  StartReport& start = decision.start;
  std::string& uri = decision.uri;
  // The system's calls end a name at its first NUL, so it would start something other than what was asked.
  if (target.empty() || target.find(u'\0') != std::u16string_view::npos || HasLoneSurrogate(target)) return Fail("没有可启动的文件。");
  uri = ToUtf8(target);
  if (HasScheme(uri, "http://") || HasScheme(uri, "https://")) {
    decision.handler = g_app_info_get_default_for_uri_scheme(uri.substr(0, uri.find(':')).c_str());
  } else {
    const fs::path path = fs::absolute(NativePath(target)).lexically_normal();
    std::error_code error;
    const auto status = fs::status(path, error);
    if (error || !fs::exists(status)) return Fail("找不到文件 " + path.string() + "。");
    const FileKind kind = fs::is_regular_file(status) ? KindOf(path) : FileKind::Other;
    if (kind == FileKind::Other) {
      g_autoptr(GFile) file = g_file_new_for_path(path.c_str());
      g_autoptr(GFileInfo) info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE, G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
      const char* type = info ? g_file_info_get_content_type(info) : nullptr;
      if (type) decision.handler = g_app_info_get_default_for_type(type, FALSE);
      g_autofree char* fileUri = g_file_get_uri(file);
      uri = fileUri;
    } else {
      // Windows programs, patchers above all, look for their files beside them.
      start.workingDirectory = path.parent_path().string();
      const std::string configured = kind == FileKind::WindowsProgram && wineCommand_ ? wineCommand_() : std::string();
      if (kind == FileKind::WindowsProgram) {
        // A configured runner that is missing fails: another Wine would start the
        // game in the wrong build or prefix.
        auto runner = WineRunner(configured);
        if (!runner) return Fail("Wine 运行程序的设置 WineCommand 无法读懂：" + configured);
        start.commandLine = std::move(*runner);
        if (const auto prefix = WinePrefixOf(path)) start.winePrefix = prefix->string();
      }
      start.commandLine.push_back(path.string());
      const std::string program = start.commandLine[0];
      if (IsRunnable(start.commandLine[0])) return true;
      if (kind == FileKind::NativeProgram) return Fail("无法运行 " + program + "。");
      return Fail(configured.empty()
                      ? "找不到 Wine：PATH 中没有 wine，无法启动 " + path.string() + "。请安装 Wine，或在设置 WineCommand 中指定游戏管理器的 Wine。"
                      : "找不到设置 WineCommand 指定的 Wine 运行程序 " + program + "，无法启动 " + path.string() + "。");
    }
  }
  if (!decision.handler) return Fail("没有能打开 " + uri + " 的程序。");
  start.handler = g_app_info_get_id(decision.handler) ? g_app_info_get_id(decision.handler) : g_app_info_get_name(decision.handler);
  return true;
}

bool ShellStarter::Start(const Decision& decision) {
  if (!decision.handler) return Spawn(decision.start);
  GList uris{const_cast<char*>(decision.uri.c_str()), nullptr, nullptr};
  g_autoptr(GError) error = nullptr;
  if (!g_app_info_launch_uris(decision.handler, &uris, nullptr, &error))
    return Fail(decision.start.handler + " 无法打开 " + decision.uri + "：" + error->message);
  return true;
}

}  // namespace wendrake
