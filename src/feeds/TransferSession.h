#pragma once
// The HTTP session downloads share: the desktop's proxy settings and the
// system's certificates (libsoup's defaults), more connections per host than
// libsoup's two, redirects left to the download, which checks each.
#include <libsoup/soup.h>

namespace wendrake {

inline constexpr int kConnectionsPerHost = 6;

SoupSession* NewTransferSession();

}  // namespace wendrake
