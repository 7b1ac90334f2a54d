#pragma once
// One download, on the thread-default main loop, into a temporary file: bounded
// in bytes, time and rate, redirected only to http(s) and a few times, retried a
// few times with growing pauses, its SHA-256 computed as the bytes arrive.
#include <libsoup/soup.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "feeds/TransferError.h"
#include "feeds/TransferFile.h"
#include "feeds/TransferLimits.h"

namespace wendrake {

struct DownloadRequest {
  std::string address;  // http://, https:// or file://
  std::filesystem::path folder;  // where the temporary file is made
  TransferLimits limits;
};

struct DownloadResult {
  TransferError error = TransferError::None;
  unsigned httpStatus = 0;
  std::string detail;  // for logs: the address and the cause
  int attempts = 0;
  std::int64_t length = 0;
  std::string sha256;  // lower-case hex of the bytes written
  TransferFile file;  // only on success; removed unless committed
};

// received and total bytes; total is -1 while unknown. At most ten a second.
using TransferProgress = std::function<void(std::int64_t received, std::int64_t total)>;
using DownloadDone = std::function<void(DownloadResult result)>;

// done is called exactly once, from the main loop, never inside this call.
// Cancelling ends the download with TransferError::Cancelled.
void StartDownload(SoupSession* session, DownloadRequest request, GCancellable* cancellable, TransferProgress progress, DownloadDone done);

}  // namespace wendrake
