#pragma once
// How `wendrakectl update` shows its work: progress bars on a terminal (one per
// add-on and one overall, bytes and rate), one line per event otherwise.
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

namespace wendrake {

class UpdateProgress {
 public:
  static std::unique_ptr<UpdateProgress> For(std::ostream& out, bool terminal, std::int64_t totalBytes);
  virtual ~UpdateProgress() = default;

  virtual void Started(const std::string& pid, const std::string& label, std::int64_t bytes) = 0;
  virtual void Received(const std::string& pid, std::int64_t received) = 0;
  // The add-on's download or installation ended; the line says how.
  virtual void Ended(const std::string& pid, const std::string& line) = 0;
  // A line for no download in particular.
  virtual void Say(const std::string& line) = 0;
};

}  // namespace wendrake
