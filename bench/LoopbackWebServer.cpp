#include "LoopbackWebServer.h"

#include <arpa/inet.h>
#include <glib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace wendrake::bench {
namespace {

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  return address;
}

// lighttpd takes its port from the configuration: one the kernel just handed out.
int FreePort() {
  // Binding to port 0 and reading the address back with getsockname yields the port the kernel
  // chose; the probe is closed so lighttpd can bind it.
  const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = Loopback(0);
  socklen_t length = sizeof address;
  if (probe < 0 || ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("no free port on 127.0.0.1");
  ::close(probe);
  return ntohs(address.sin_port);
}

// True once a TCP connect to the port succeeds; the socket is closed at once.
bool Answers(int port) {
  const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in address = Loopback(port);
  const bool connected = client >= 0 && ::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  if (client >= 0) ::close(client);
  return connected;
}

// Debian installs it under sbin, which an ordinary user's PATH lacks.
std::string LighttpdProgram() {
  // g_autofree frees the found path when the function returns, after the returned string has
  // copied it.
  g_autofree gchar* found = g_find_program_in_path("lighttpd");
  if (found) return found;
  if (::access("/usr/sbin/lighttpd", X_OK) == 0) return "/usr/sbin/lighttpd";
  throw std::runtime_error("the feed benchmark needs lighttpd (scripts/setup.sh installs it)");
}

}  // namespace

LoopbackWebServer::LoopbackWebServer(const std::filesystem::path& root, const std::filesystem::path& workFolder) : port_(FreePort()) {
  const std::filesystem::path config = workFolder / "lighttpd.conf";
  // document-root is the served folder, so Address("/updates/x.zip") maps to root/updates/x.zip.
  // .json files go out as application/json and everything else as octet-stream.
  std::ofstream(config) << "server.document-root = \"" << root.string() << "\"\n"
                        << "server.bind = \"127.0.0.1\"\n"
                        << "server.port = " << port_ << "\n"
                        << "server.errorlog = \"" << (workFolder / "lighttpd.log").string() << "\"\n"
                        << "mimetype.assign = (\".json\" => \"application/json\", \"\" => \"application/octet-stream\")\n";
  // Looked up before forking, so a missing lighttpd throws in the parent.
  const std::string program = LighttpdProgram();
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  // In the child, -D keeps lighttpd in the foreground so the forked pid is the server's own and
  // can be waited on; exit status 127 means exec failed.
  if (pid_ == 0) {
    // A benchmark killed or cut short by a closed pipe leaves no server behind.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    ::execl(program.c_str(), program.c_str(), "-D", "-f", config.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!Answers(port_)) {
    // A child that has exited is reaped here. After the deadline a child that is still running is
    // stopped and reaped before the throw, so no server outlives the failure.
    const bool ended = ::waitpid(pid_, nullptr, WNOHANG) == pid_;
    if (ended || std::chrono::steady_clock::now() > giveUp) {
      if (!ended) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
      }
      pid_ = -1;
      throw std::runtime_error("lighttpd did not answer; see " + (workFolder / "lighttpd.log").string());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Sends SIGTERM, then blocks until the child is reaped.
LoopbackWebServer::~LoopbackWebServer() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

std::string LoopbackWebServer::Address(std::string_view path) const { return "http://127.0.0.1:" + std::to_string(port_) + std::string(path); }

}  // namespace wendrake::bench
