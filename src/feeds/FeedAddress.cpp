/*
 * Checks and normalises feed and package addresses using GLib's GUri. Only http, https and file
 * addresses are accepted, and any address other than a file one must have a host. A feed address
 * is normalised so that its path ends in "/". Package references in a feed are relative or
 * absolute, and are resolved against that feed address. PackageAddresses parses the feed address
 * once and keeps it, so that it can resolve many packages against the same base.
 */
#include "feeds/FeedAddress.h"

#include <glib.h>

#include "core/Text.h"

namespace wendrake {
namespace {

bool IsFeedScheme(const char* scheme) {
  return scheme && (g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0 || g_ascii_strcasecmp(scheme, "file") == 0);
}

bool IsFile(GUri* uri) { return g_ascii_strcasecmp(g_uri_get_scheme(uri), "file") == 0; }

GUri* ParseAbsolute(std::string_view text) {
  // A NUL inside the text would cut short the C string that GLib sees, so GLib would read a
  // different address from the one checked.
  if (text.find('\0') != std::string_view::npos) return nullptr;
  const std::string copy(text);
  GUri* uri = g_uri_parse(copy.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return nullptr;
  const char* host = g_uri_get_host(uri);
  if (!IsFeedScheme(g_uri_get_scheme(uri)) || (!IsFile(uri) && (!host || !*host))) {
    g_uri_unref(uri);
    return nullptr;
  }
  return uri;
}

}  // namespace

std::optional<std::string> NormaliseFeedAddress(std::string_view text) {
  g_autoptr(GUri) uri = ParseAbsolute(text);
  if (!uri || g_uri_get_query(uri) || g_uri_get_fragment(uri)) return std::nullopt;
  std::string path = g_uri_get_path(uri);
  if (!path.ends_with('/')) path += '/';
  // Host names are compared without regard to case.
  const std::string host = AsciiLowered(g_uri_get_host(uri) ? g_uri_get_host(uri) : "");
  g_autoptr(GUri) base = g_uri_build(G_URI_FLAGS_NONE, g_uri_get_scheme(uri), g_uri_get_userinfo(uri), host.c_str(), g_uri_get_port(uri),
                                     path.c_str(), nullptr, nullptr);
  g_autofree gchar* normalised = g_uri_to_string(base);
  return std::string(normalised);
}

bool IsPackageAddress(std::string_view url) {
  if (url.empty() || url.find('\0') != std::string_view::npos) return false;
  const std::string copy(url);
  if (g_uri_peek_scheme(copy.c_str())) {
    g_autoptr(GUri) uri = ParseAbsolute(url);
    return uri != nullptr;
  }
  // A reference that names another host is no address below the feed.
  if (url.starts_with("//")) return false;
  // Parsed once: a feed of 20,000 add-ons asks for every one of them, twice.
  static GUri* const base = g_uri_parse("http://feed.invalid/", G_URI_FLAGS_NONE, nullptr);
  // The base is a placeholder. Only whether the reference parses as relative matters here, not
  // where it resolves.
  g_autoptr(GUri) resolved = g_uri_parse_relative(base, copy.c_str(), G_URI_FLAGS_NONE, nullptr);
  return resolved != nullptr;
}

std::optional<std::string> ResolvePackageAddress(std::string_view feedAddress, std::string_view url) { return PackageAddresses(feedAddress).Resolve(url); }

// base_ stays null when the feed address is not an absolute feed address, and then Resolve gives
// nothing for every package.
PackageAddresses::PackageAddresses(std::string_view feedAddress) : base_(ParseAbsolute(feedAddress)) {}

PackageAddresses::~PackageAddresses() { g_clear_pointer(&base_, g_uri_unref); }

std::optional<std::string> PackageAddresses::Resolve(std::string_view url) const {
  if (!base_ || !IsPackageAddress(url)) return std::nullopt;
  const std::string copy(url);
  g_autoptr(GUri) resolved = g_uri_parse_relative(base_, copy.c_str(), G_URI_FLAGS_NONE, nullptr);
  // A file feed may name file packages, but a remote feed whose package resolves to a file address
  // gives nothing.
  if (!resolved || (IsFile(resolved) && !IsFile(base_))) return std::nullopt;
  g_autofree gchar* text = g_uri_to_string(resolved);
  return std::string(text);
}

}  // namespace wendrake
