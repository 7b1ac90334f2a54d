/*
 * Creates a libsoup session with six connections per host, 24 in all, and the program's
 * user-agent.
 */
#include "feeds/TransferSession.h"

namespace wendrake {

SoupSession* NewTransferSession() {
  return soup_session_new_with_options("max-conns-per-host", kConnectionsPerHost, "max-conns", 4 * kConnectionsPerHost, "user-agent", "Wendrake ",
                                       nullptr);
}

}  // namespace wendrake
