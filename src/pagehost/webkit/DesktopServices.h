#pragma once
// The system services of the desktop program's pages.
#include "core/PageHost.h"
#include "feeds/PageTransfers.h"
#include "platform/ConnectionCheck.h"
#include "platform/ShellStart.h"

namespace wendrake {

// Ends the instances from the main loop, once the page has its answer.
class IdleInstanceEnder : public IInstanceEnder {
 public:
  void EndAllInstances() override;
};

class DesktopServices {
 public:
  explicit DesktopServices(const Installation& installation);
  HostServices Services() { return {shell_, network_, instances_, transfers_}; }
  // Started programs write into the log, and one that fails at once is told.
  void WatchStarts(StartWatch watch) { shell_.Watch(std::move(watch)); }

 private:
  ShellStarter shell_;
  ConnectionCheck network_;
  IdleInstanceEnder instances_;
  PageTransfers transfers_;
};

}  // namespace wendrake
