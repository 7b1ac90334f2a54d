#pragma once
// Runs a program to its end, as a benchmark measures it: time on the wall, its
// processor time, and the most memory it held at once.
#include <filesystem>
#include <string>
#include <vector>

namespace wendrake::bench {

struct Measured {
  int status = -1;  // exit status, or -1 when it did not exit normally
  double seconds = 0;
  double processorSeconds = 0;  // user and system, its threads included
  // VmHWM of the program itself, read every 2 ms while it runs. (A child's
  // getrusage peak would count the memory of the benchmark it was forked from.)
  long peakKiB = 0;
  std::string output;  // stdout and stderr
};

// A bare name is looked up on the PATH.
Measured RunMeasured(const std::vector<std::string>& argv, const std::filesystem::path& outputFile);

}  // namespace wendrake::bench
