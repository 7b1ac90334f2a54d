#pragma once
// The private folder that holds the page channel's socket. The process that made
// it holds a lock on it for its whole life, so a later start can tell the folder
// of a launcher that crashed from that of one still running.
#include <sys/un.h>

#include <string>
#include <vector>

namespace wendrake {

class PageSocketFolder {
 public:
  // Clears what crashed launchers of this user left beside it, then makes the
  // folder in the first of `parents` where it can be made and the socket's path
  // fits in `address`. Throws, with the reasons, when there is no such place.
  PageSocketFolder(const std::vector<std::string>& parents, const std::string& socketName, sockaddr_un& address);
  // Removes the socket and the folder.
  ~PageSocketFolder();
  PageSocketFolder(const PageSocketFolder&) = delete;
  PageSocketFolder& operator=(const PageSocketFolder&) = delete;

  const std::string& Folder() const { return folder_; }
  const std::string& SocketPath() const { return socketPath_; }

 private:
  std::string folder_;
  std::string socketPath_;
  int lockFd_ = -1;
};

// Removes the socket folders under `parent` that no living process holds: only
// folders of ours (by name, owner, and a socket alone in them), never through a
// link.
void ClearDeadSocketFolders(const std::string& parent, const std::string& socketName);

}  // namespace wendrake
