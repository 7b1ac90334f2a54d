#pragma once
// An HTTP server on 127.0.0.1, on the test's main loop, answering each path as
// told: whole, cut short, without end, a trickle, nothing at all, or held back
// until enough requests wait together.
#include <glib.h>
#include <libsoup/soup.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace wendrake::testing {

struct Reply {
  enum class Kind {
    Whole,
    Truncated,  // declares twice the body's length, sends the body, closes
    Endless,  // no length, bytes until the client goes
    Trickle,  // declares the body's length, sends it 16 bytes every 20 ms
    Stall,  // headers, then nothing
    Held,  // whole, once HoldInGroupsOf requests wait
  };
  Kind kind = Kind::Whole;
  unsigned status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

class TransferTestServer {
 public:
  enum class Scheme { Http, HttpsSelfSigned };

  explicit TransferTestServer(Scheme scheme = Scheme::Http);
  ~TransferTestServer();
  TransferTestServer(const TransferTestServer&) = delete;
  TransferTestServer& operator=(const TransferTestServer&) = delete;

  std::string Address(const std::string& path) const;
  // The nth request for the path gets the nth reply, the last one ever after.
  void Serve(const std::string& path, std::vector<Reply> replies);
  int Requests(const std::string& path) const;
  // When each request for the path came, on the monotonic clock.
  const std::vector<gint64>& RequestTimes(const std::string& path) { return times_[path]; }

  void HoldInGroupsOf(int count) { group_ = count; }
  // The most held requests at once: requests the client had under way together.
  int MostHeld() const { return mostHeld_; }

 private:
  static void Handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer self);
  void Hold(SoupServerMessage* message);
  void ReleaseHeld();

  SoupServer* server_ = nullptr;
  std::string base_;
  std::map<std::string, std::vector<Reply>> replies_;
  std::map<std::string, std::vector<gint64>> times_;
  GCancellable* raw_ = nullptr;  // ends the raw replies with the server
  std::vector<SoupServerMessage*> held_;
  int group_ = 1;
  int mostHeld_ = 0;
  guint release_ = 0;
};

}  // namespace wendrake::testing
