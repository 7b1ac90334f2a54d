#pragma once
// How a transfer ended, in the few kinds a player can be told apart.
namespace wendrake {

enum class TransferError {
  None,
  Cancelled,
  BadAddress,  // not http(s) or file://, or no address at all
  Unreachable,  // no connection, name lookup failed, the file is not there
  Untrusted,  // the server's certificate does not verify
  ServerError,  // an HTTP status other than success; the result says which
  RedirectRefused,  // a redirect to anything but http(s)
  TooManyRedirects,
  TooLarge,  // more bytes than declared or allowed
  Truncated,  // fewer bytes than declared
  TooSlow,  // below the minimum rate over its window
  TimedOut,  // past the deadline
  WriteFailed,  // the local file could not be written
};

// English words for players; pages may show their own for each kind.
const char* TransferErrorWords(TransferError error);

// Whether another attempt may end differently; httpStatus for ServerError.
bool IsRetried(TransferError error, unsigned httpStatus);

}  // namespace wendrake
