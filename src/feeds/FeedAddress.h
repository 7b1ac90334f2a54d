#pragma once
// Where a feed lives and where its packages are: a feed is a base address
// (http, https or file) that its relative package addresses are resolved against.
#include <optional>
#include <string>
#include <string_view>

// GLib's GUri, kept out of the includers.
struct _GUri;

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

// The same for every package of one feed, whose address is read once.
class PackageAddresses {
 public:
  explicit PackageAddresses(std::string_view feedAddress);
  ~PackageAddresses();
  PackageAddresses(const PackageAddresses&) = delete;
  PackageAddresses& operator=(const PackageAddresses&) = delete;

  std::optional<std::string> Resolve(std::string_view url) const;

 private:
  ::_GUri* base_;  // null for no feed address
};

}  // namespace wendrake
