/*
 * Kills with SIGKILL this user's processes whose executable has a given file name, together with
 * their descendants. A descendant that leads its own session is left running, along with
 * everything below it. OwnProcesses takes one snapshot of /proc, and EndProcessesNamed builds a
 * parent-to-children map from it and walks that map. RunPending clears the request before acting,
 * so each request ends processes once.
 */
#include "platform/InstanceEnder.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <vector>

namespace wendrake {
namespace {

struct ProcessInfo {
  pid_t parent = 0;
  bool leadsSession = false;
  std::string executableName;
};

// The processes this user owns, by pid.
std::map<pid_t, ProcessInfo> OwnProcesses() {
  std::map<pid_t, ProcessInfo> processes;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    struct stat owner {};
    // Processes of other users, and ones gone since the listing, are passed over.
    if (::stat(entry.path().c_str(), &owner) != 0 || owner.st_uid != ::getuid()) continue;

    std::ifstream statFile(entry.path() / "stat");
    std::string line;
    std::getline(statFile, line);
    // The command name in parentheses may hold spaces or ')', so fields are read after the last
    // ')': state, parent, process group, session.
    const auto commEnd = line.rfind(')');
    if (commEnd == std::string::npos) continue;
    std::istringstream fields(line.substr(commEnd + 1));
    char state;
    ProcessInfo info;
    pid_t group = 0, session = 0;
    fields >> state >> info.parent >> group >> session;
    info.leadsSession = std::to_string(session) == name;

    std::error_code linkError;
    std::string executable = std::filesystem::read_symlink(entry.path() / "exe", linkError).filename().string();
    // The link of a replaced or removed executable ends in " (deleted)", 10 characters, which are
    // cut so the process still matches by name.
    if (const auto deleted = executable.rfind(" (deleted)"); deleted != std::string::npos && deleted + 10 == executable.size())
      executable.resize(deleted);
    info.executableName = executable;
    processes.emplace(static_cast<pid_t>(std::stol(name)), info);
  }
  return processes;
}

}  // namespace

void EndProcessesNamed(std::string_view name) {
  const auto processes = OwnProcesses();
  std::map<pid_t, std::vector<pid_t>> children;
  for (const auto& [pid, info] : processes) children[info.parent].push_back(pid);

  std::set<pid_t> doomed;
  std::vector<pid_t> pending;
  for (const auto& [pid, info] : processes)
    if (info.executableName == name) pending.push_back(pid);
  while (!pending.empty()) {
    const pid_t pid = pending.back();
    pending.pop_back();
    // Example: a matching launcher 100 with a helper 101 and a setsid game 102 dooms 100 and 101
    // only; 102 and its own children keep running.
    if (!doomed.insert(pid).second) continue;
    // A program started in a session of its own (the game) outlives the launcher.
    for (pid_t child : children[pid])
      if (!processes.at(child).leadsSession) pending.push_back(child);
  }

  const pid_t self = ::getpid();
  for (pid_t pid : doomed)
    if (pid != self) ::kill(pid, SIGKILL);
  // Its own process goes last, so every other doomed process has its signal before this one dies.
  if (doomed.contains(self)) ::kill(self, SIGKILL);
}

void InstanceEnder::RunPending() {
  if (!requested_) return;
  requested_ = false;
  if (!dryRun_) EndProcessesNamed(kProgramFileName);
}

}  // namespace wendrake
