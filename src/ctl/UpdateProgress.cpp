/*
 * Reports the progress of `update` in one of two ways. EventLines writes plain lines when no
 * person is watching: one when a download starts and one when it ends. TerminalBars keeps a bar
 * for each download under way and an overall bar below everything said, erasing and redrawing them
 * with ANSI escapes. For picks one of the two from the terminal flag.
 */
#include "ctl/UpdateProgress.h"

#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace wendrake {
namespace {

class EventLines : public UpdateProgress {
 public:
  explicit EventLines(std::ostream& out) : out_(out) {}
  void Started(const std::string&, const std::string& label, std::int64_t bytes) override {
    out_ << label << ": downloading " << bytes << " bytes" << std::endl;
  }
  // Received counts are dropped, so a log gets no more than its start and end lines.
  void Received(const std::string&, std::int64_t) override {}
  void Ended(const std::string&, const std::string& line) override { Say(line); }
  void Say(const std::string& line) override { out_ << line << std::endl; }

 private:
  std::ostream& out_;
};

std::string Bytes(std::int64_t bytes) {
  char text[32];
  // Below 1 MiB whole KiB are shown, so 3072 gives "3 KiB"; from there one decimal of MiB, so
  // 1572864 gives "1.5 MiB".
  if (bytes < 1024 * 1024) {
    std::snprintf(text, sizeof text, "%.0f KiB", static_cast<double>(bytes) / 1024);
  } else {
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024 * 1024));
  }
  return text;
}

struct Bar {
  std::string pid;
  std::string label;
  std::int64_t bytes = 0;
  std::int64_t received = 0;
  gint64 started = 0;
};

std::string BarLine(const std::string& label, std::int64_t received, std::int64_t bytes, gint64 started, gint64 now) {
  constexpr int kWidth = 24;
  // A size of 0 or less draws a full bar. 512 received of 2048 gives a share of 0.25, 6 of the 24
  // marks and 25%.
  const double share = bytes > 0 ? std::clamp(static_cast<double>(received) / static_cast<double>(bytes), 0.0, 1.0) : 1.0;
  const int filled = static_cast<int>(share * kWidth);
  // The elapsed time is at least one microsecond, so the rate never divides by zero.
  const double seconds = static_cast<double>(std::max<gint64>(now - started, 1)) / G_USEC_PER_SEC;
  char text[256];
  // The label is padded or cut to 20 characters, so the bars line up.
  std::snprintf(text, sizeof text, "%-20.20s [%s%s] %3d%% %s / %s  %s/s", label.c_str(), std::string(static_cast<size_t>(filled), '#').c_str(),
                std::string(static_cast<size_t>(kWidth - filled), '.').c_str(), static_cast<int>(share * 100), Bytes(received).c_str(),
                Bytes(bytes).c_str(), Bytes(static_cast<std::int64_t>(static_cast<double>(received) / seconds)).c_str());
  return text;
}

// The bars stand below everything said, and are drawn again in place.
class TerminalBars : public UpdateProgress {
 public:
  TerminalBars(std::ostream& out, std::int64_t totalBytes) : out_(out), totalBytes_(totalBytes), started_(g_get_monotonic_time()) {}
  // Erasing on destruction lets whatever is written next start where the bars stood.
  ~TerminalBars() override { Erase(); }

  void Started(const std::string& pid, const std::string& label, std::int64_t bytes) override {
    bars_.push_back({pid, label, bytes, 0, g_get_monotonic_time()});
    Draw(true);
  }
  void Received(const std::string& pid, std::int64_t received) override {
    for (Bar& bar : bars_)
      if (bar.pid == pid) {
        // Only the growth since this bar's last report is added, so each byte counts once toward
        // the overall bar.
        done_ += received - bar.received;
        bar.received = received;
      }
    Draw(false);
  }
  void Ended(const std::string& pid, const std::string& line) override {
    // The finished bar is removed first, so the redraw that Say does no longer shows it.
    std::erase_if(bars_, [&](const Bar& bar) { return bar.pid == pid; });
    Say(line);
  }
  void Say(const std::string& line) override {
    Erase();
    out_ << line << "\n";
    Draw(true);
  }

 private:
  // Ten times a second at most: a terminal is slower than a loopback download.
  void Draw(bool now) {
    const gint64 time = g_get_monotonic_time();
    // Starts, ends and messages pass true and always redraw; byte counts redraw only after 100 ms
    // have passed.
    if (!now && time - drawn_ < G_USEC_PER_SEC / 10) return;
    drawn_ = time;
    Erase();
    for (const Bar& bar : bars_) out_ << BarLine(bar.label, bar.received, bar.bytes, bar.started, time) << "\n";
    out_ << BarLine("all", done_, totalBytes_, started_, time) << "\n";
    // The download bars plus the overall line, which is how many lines Erase must clear.
    lines_ = bars_.size() + 1;
    out_ << std::flush;
  }
  // Up over the bars, clearing each line.
  void Erase() {
    // ESC[1F moves to the start of the line above, and ESC[2K clears that line.
    for (; lines_ > 0; --lines_) out_ << "\x1b[1F\x1b[2K";
  }

  std::ostream& out_;
  std::int64_t totalBytes_;
  std::int64_t done_ = 0;
  gint64 started_;
  gint64 drawn_ = 0;
  std::vector<Bar> bars_;
  std::size_t lines_ = 0;
};

}  // namespace

std::unique_ptr<UpdateProgress> UpdateProgress::For(std::ostream& out, bool terminal, std::int64_t totalBytes) {
  if (terminal) return std::make_unique<TerminalBars>(out, totalBytes);
  return std::make_unique<EventLines>(out);
}

}  // namespace wendrake
