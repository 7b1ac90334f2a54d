#pragma once
// Where a feed lives and where its packages are: a feed is a base address
// (http, https or file) that its relative package addresses are resolved against.
#include <optional>
#include <string>
#include <string_view>

namespace wendrake {

// The address as it is kept and compared: scheme and host as GLib normalises
// them, a path ending in "/". Nothing for other schemes, a remote address
// without host, or text that is no address.
std::optional<std::string> NormaliseFeedAddress(std::string_view text);

// Whether a feed may name a package so: a relative reference, or an absolute
// http, https or file address.
bool IsPackageAddress(std::string_view url);

// The package's address below the feed. A remote feed never reaches the local
// file system: a file address in it gives nothing.
std::optional<std::string> ResolvePackageAddress(std::string_view feedAddress, std::string_view url);

}  // namespace wendrake
