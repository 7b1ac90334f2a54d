/*
 * Turns each transfer outcome into player-facing English and decides which outcomes are worth
 * another attempt.
 */
#include "feeds/TransferError.h"

namespace wendrake {

// Every enumerator has its own case. The return after the switch covers values outside the enum.
const char* TransferErrorWords(TransferError error) {
  switch (error) {
    case TransferError::None: return "done";
    case TransferError::Cancelled: return "cancelled";
    case TransferError::BadAddress: return "not an address that can be downloaded from";
    case TransferError::Unreachable: return "the server could not be reached";
    case TransferError::Untrusted: return "the server's certificate is not trusted";
    case TransferError::ServerError: return "the server answered with an error";
    case TransferError::RedirectRefused: return "the server redirected to an address that is not allowed";
    case TransferError::TooManyRedirects: return "the server redirected too many times";
    case TransferError::TooLarge: return "larger than declared";
    case TransferError::Truncated: return "the download ended early";
    case TransferError::TooSlow: return "the server sends too slowly";
    case TransferError::TimedOut: return "the download took too long";
    case TransferError::WriteFailed: return "the file could not be written";
  }
  return "failed";
}

// Only failures that can depend on the network or the server are retried.
bool IsRetried(TransferError error, unsigned httpStatus) {
  switch (error) {
    case TransferError::Unreachable:
    case TransferError::Truncated:
    case TransferError::TooSlow:
    case TransferError::TimedOut: return true;
    // 408 and 429 mean the server asked for a later try, and any 5xx is a server fault. For
    // example, 503 is retried and 404 is not.
    case TransferError::ServerError: return httpStatus == 408 || httpStatus == 429 || httpStatus >= 500;
    // For example, TooLarge, Untrusted, WriteFailed and BadAddress are not retried.
    default: return false;
  }
}

}  // namespace wendrake
