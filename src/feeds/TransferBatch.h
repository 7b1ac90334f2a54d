#pragma once
// Several downloads, a few at a time, each with its own progress and result,
// and the progress of them all.
#include <functional>
#include <vector>

#include "feeds/TransferDownload.h"

namespace wendrake {

struct BatchDownload {
  DownloadRequest request;
  TransferProgress progress;  // may be empty
  DownloadDone done;
};

// Starts up to `concurrency` downloads at once, the next as one ends, in the
// order given. overall reports the bytes of all (total -1 while any is
// unknown) at most ten times a second; finished is called once, from the main
// loop, after every done. Cancelling ends those under way and those waiting.
void StartDownloads(SoupSession* session, std::vector<BatchDownload> downloads, int concurrency, GCancellable* cancellable, TransferProgress overall,
                    std::function<void()> finished);

}  // namespace wendrake
