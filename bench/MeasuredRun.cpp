/*
 * Forks and execs a program with stdin from /dev/null and stdout and stderr both written to one
 * file, then waits for it with wait4 to get its exit status and its user and system time.
 * Meanwhile a watcher thread reads the child's VmHWM from /proc every 2 ms until the wait returns.
 * Wall time runs from before the fork to after the wait, and the output is read back from the file
 * at the end.
 */
#include "MeasuredRun.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace wendrake::bench {
namespace {

// Parses the VmHWM line of /proc/PID/status, whose value is in kB; stol skips the leading spaces
// and stops at " kB". Gives 0 when the file or the line is absent, as once the child is reaped.
long HighWaterKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  return 0;
}

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

}  // namespace

Measured RunMeasured(const std::vector<std::string>& argv, const std::filesystem::path& outputFile) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    // O_CLOEXEC does not carry over to the dup2 copies, so of these descriptors only 0, 1 and 2
    // survive exec.
    const int out = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (out < 0 || in < 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  Measured measured;
  // Before exec the child still has the benchmark's memory; its own shows once it
  // has a high-water mark of its own, which only grows: the last reading counts.
  std::atomic<bool> ended = false;
  std::thread watcher([&] {
    while (!ended) {
      // Readings of 0 are skipped, so one that fails never overwrites a peak already seen.
      if (const long peak = HighWaterKiB(child); peak > 0) measured.peakKiB = peak;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  int status = 0;
  rusage usage{};
  const pid_t waited = ::wait4(child, &status, 0, &usage);
  // Set only after wait4 returns; by then the child is reaped, so later reads give 0 and are
  // skipped.
  ended = true;
  watcher.join();
  if (waited != child) throw std::runtime_error("wait4 failed");
  measured.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // A child killed by a signal reports -1.
  measured.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  measured.processorSeconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
  std::ifstream in(outputFile, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  measured.output = text.str();
  return measured;
}

}  // namespace wendrake::bench
