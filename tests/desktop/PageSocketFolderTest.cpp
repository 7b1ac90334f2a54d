// The page socket's folder: a start clears what crashed launchers of the user left
// in the runtime folder, and nothing else.
#include "pagehost/webkit/PageSocketFolder.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "support/TempInstallation.h"

namespace wendrake {
namespace {

namespace fs = std::filesystem;

// A socket bound at `path`, as the page channel binds its own; -1 when none.
int BoundSocket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

// A folder made by a launcher that then crashed: its process ends without
// cleaning up, and the kernel releases what it held.
fs::path CrashedLaunchersFolder(const fs::path& parent) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    sockaddr_un address;
    auto* folder = new PageSocketFolder({parent.string()}, "pages", address);
    BoundSocket(folder->SocketPath());
    const std::string name = folder->Folder();
    (void)!::write(pipeFds[1], name.data(), name.size());
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  char name[4096];
  const ssize_t n = ::read(pipeFds[0], name, sizeof name);
  ::close(pipeFds[0]);
  ::waitpid(child, nullptr, 0);
  return n > 0 ? fs::path(std::string(name, static_cast<std::size_t>(n))) : fs::path();
}

TEST(PageSocketFolder, TheNextStartClearsOnlyWhatADeadLauncherOfTheUserLeft) {
  testing::TempInstallation tree;
  const fs::path run = tree.Root() / "run";
  fs::create_directories(run);

  const fs::path crashed = CrashedLaunchersFolder(run);
  ASSERT_TRUE(fs::exists(crashed / "pages")) << crashed;

  sockaddr_un address;
  PageSocketFolder running({run.string()}, "pages", address);
  const int runningSocket = BoundSocket(running.SocketPath());
  ASSERT_GE(runningSocket, 0);

  struct Kept {
    const char* what;
    fs::path folder;
  };
  const Kept kept[] = {
      {"another user's", run / "wendrake-others"},
      {"without a socket", run / "wendrake-nosock"},
      {"with more than a socket", run / "wendrake-filled"},
      {"of another name", run / "wendrake-pages-abcdef"},
      {"the target of a link", tree.Root() / "elsewhere"},
  };
  std::vector<int> sockets;
  for (const Kept& k : kept) {
    fs::create_directories(k.folder);
    if (std::string(k.what) != "without a socket") sockets.push_back(BoundSocket((k.folder / "pages").string()));
  }
  ASSERT_EQ(::chown((run / "wendrake-others").c_str(), 65534, 65534), 0);
  std::ofstream(run / "wendrake-filled" / "notes") << "the player's";
  fs::create_directory_symlink(tree.Root() / "elsewhere", run / "wendrake-linked");

  auto next = std::make_unique<PageSocketFolder>(std::vector<std::string>{run.string()}, "pages", address);
  EXPECT_FALSE(fs::exists(crashed)) << "the crashed launcher's folder stayed";
  EXPECT_TRUE(fs::exists(running.SocketPath())) << "the running launcher's socket went";
  for (const Kept& k : kept) EXPECT_TRUE(fs::exists(k.folder / (std::string(k.what) == "without a socket" ? "" : "pages"))) << k.what;
  EXPECT_TRUE(fs::exists(run / "wendrake-filled" / "notes"));
  EXPECT_TRUE(fs::is_symlink(run / "wendrake-linked"));

  // A folder that ends as it should leaves nothing behind.
  const fs::path nextFolder = next->Folder();
  next.reset();
  EXPECT_FALSE(fs::exists(nextFolder));
  ::close(runningSocket);
  for (int fd : sockets) ::close(fd);
}

}  // namespace
}  // namespace wendrake
