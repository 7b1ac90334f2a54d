#pragma once
// A real compositing manager, xcompmgr, run on the test's display: it owns the
// screen's _NET_WM_CM selection and blends windows that have an alpha channel
// with what is behind them.
#include <sys/types.h>

namespace wendrake::programtest {

class CompositingManager {
 public:
  CompositingManager();
  // Stops it, and waits until the selection is free: the screen is no longer composited.
  ~CompositingManager();
  CompositingManager(const CompositingManager&) = delete;
  CompositingManager& operator=(const CompositingManager&) = delete;

  // False when xcompmgr could not be started or never took the selection.
  bool Running() const { return running_; }

 private:
  pid_t pid_ = -1;
  bool running_ = false;
};

}  // namespace wendrake::programtest
