#pragma once
// lighttpd serving a folder on 127.0.0.1, started with a configuration of its own
// and stopped with the object: the one server both sides of a download benchmark
// fetch from.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace wendrake::bench {

class LoopbackWebServer {
 public:
  // Throws when lighttpd cannot be started or does not answer within 10 s.
  LoopbackWebServer(const std::filesystem::path& root, const std::filesystem::path& workFolder);
  ~LoopbackWebServer();
  LoopbackWebServer(const LoopbackWebServer&) = delete;
  LoopbackWebServer& operator=(const LoopbackWebServer&) = delete;

  // path starts with '/'.
  std::string Address(std::string_view path) const;

 private:
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace wendrake::bench
