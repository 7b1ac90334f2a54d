#pragma once
// An accessibility bus of one test's own, as a desktop session starts it: the
// at-spi bus launcher on a private session bus, which runs the bus and, when a
// program first registers, the registry that screen readers ask. Programs and
// readers get its address in AT_SPI_BUS_ADDRESS; nothing is written to the display.
#include <sys/types.h>

#include <filesystem>
#include <string>

#include "harness/SessionBus.h"

namespace wendrake::programtest {

class AccessibilityBus {
 public:
  // Throws std::runtime_error when the bus does not come up.
  AccessibilityBus();
  ~AccessibilityBus();
  AccessibilityBus(const AccessibilityBus&) = delete;
  AccessibilityBus& operator=(const AccessibilityBus&) = delete;

  const std::string& Address() const { return address_; }

 private:
  void Stop();

  SessionBus session_;
  std::filesystem::path runtime_;
  // The launcher leads a process group of its own, with the bus and the registry.
  pid_t launcher_ = -1;
  std::string address_;
};

}  // namespace wendrake::programtest
