/*
 * Parses and checks feed.json, and writes it back out. ParseFeedDocument limits the size, then
 * parses without exceptions into ordered_json. ReadDocument walks the fields and throws Invalid
 * with a reason, which is handed back through `problem`. Text values are moved out of the parsed
 * tree, so each field is read once. FeedDocumentJson writes the fields in the order that
 * ReadDocument reads them.
 */
#include "feeds/FeedDocument.h"

#include <limits>
#include <set>

#include <nlohmann/json.hpp>

#include "addons/ConfinedFolder.h"
#include "core/Text.h"
#include "feeds/FeedAddress.h"
#include "feeds/FeedTime.h"

namespace wendrake {
namespace {

// Objects as vectors: a feed's add-ons are many small objects, read once.
using Json = nlohmann::ordered_json;

struct Invalid {
  std::string reason;
};

// Throws Invalid if the field is missing. Otherwise it returns a reference into the object, so the
// caller can move the value out.
Json& Field(Json& object, const char* name, const std::string& where) {
  const auto it = object.find(name);
  if (it == object.end()) throw Invalid{where + " has no \"" + name + "\""};
  return *it;
}

// Taken out of the parsed document, which is read once: a large feed's texts are not copied.
std::string Text(Json& object, const char* name, const std::string& where, bool mayBeEmpty = false) {
  Json& value = Field(object, name, where);
  if (!value.is_string()) throw Invalid{where + "'s \"" + name + "\" is no text"};
  // Moving the string out leaves an empty string in the tree, so a second read of the same field
  // would find it empty.
  auto& text = value.get_ref<std::string&>();
  if ((!mayBeEmpty && text.empty()) || text.find('\0') != std::string::npos) throw Invalid{where + "'s \"" + name + "\" is empty or holds a NUL"};
  return std::move(text);
}

std::int64_t Integer(Json& object, const char* name, const std::string& where, std::int64_t least) {
  const Json& value = Field(object, name, where);
  // An unsigned value above the int64 maximum, such as 2^63, is refused because it would wrap to a
  // negative number when read as int64.
  const bool fits = value.is_number_integer() && (!value.is_number_unsigned() ||
                                                  value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
  if (!fits || value.get<std::int64_t>() < least) throw Invalid{where + "'s \"" + name + "\" is no integer of at least " + std::to_string(least)};
  return value.get<std::int64_t>();
}

std::int64_t Time(Json& object, const char* name, const std::string& where) {
  const auto time = ParseUtcTime(Text(object, name, where));
  if (!time) throw Invalid{where + "'s \"" + name + "\" is no RFC 3339 time in UTC"};
  return *time;
}

// Hex digits of either case are accepted here, and ReadAddOn lowers them afterwards.
bool IsSha256(const std::string& text) { return text.size() == 64 && text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos; }

FeedAddOn ReadAddOn(Json& entry, std::size_t index) {
  std::string where = "add-on " + std::to_string(index);
  if (!entry.is_object()) throw Invalid{where + " is no object"};
  FeedAddOn addOn;
  addOn.pid = Text(entry, "pid", where);
  where = "add-on " + addOn.pid;
  addOn.name = Text(entry, "name", where);
  addOn.folder = Text(entry, "folder", where);
  if (!IsSingleName(addOn.folder)) throw Invalid{where + "'s folder is no single folder name"};
  addOn.version = Text(entry, "version", where);
  // seq may be 0, while the feed's own version must be at least 1.
  addOn.seq = Integer(entry, "seq", where, 0);
  addOn.url = Text(entry, "url", where);
  if (!IsPackageAddress(addOn.url)) throw Invalid{where + "'s url is neither relative nor an http, https or file address"};
  // The length has been checked to be at least 0, so the cast keeps its value.
  addOn.length = static_cast<std::uint64_t>(Integer(entry, "length", where, 0));
  addOn.sha256 = Text(entry, "sha256", where);
  if (!IsSha256(addOn.sha256)) throw Invalid{where + "'s sha256 is not 64 hex digits"};
  addOn.sha256 = AsciiLowered(addOn.sha256);
  // The changelog is optional, and may be empty when it is present.
  if (entry.contains("changelog")) addOn.changelog = Text(entry, "changelog", where, true);
  return addOn;
}

FeedDocument ReadDocument(Json& root) {
  if (!root.is_object()) throw Invalid{"the feed is no JSON object"};
  FeedDocument document;
  document.feed = Text(root, "feed", "the feed");
  document.version = Integer(root, "version", "the feed", 1);
  document.published = Time(root, "published", "the feed");
  document.expires = Time(root, "expires", "the feed");
  Json& addons = Field(root, "addons", "the feed");
  if (!addons.is_array()) throw Invalid{"the feed's \"addons\" is no array"};
  std::set<std::string> pids;
  std::set<std::string> folders;
  for (std::size_t i = 0; i < addons.size(); ++i) {
    FeedAddOn addOn = ReadAddOn(addons[i], i);
    // insert's second member is false when the pid was already seen.
    if (!pids.insert(addOn.pid).second) throw Invalid{"add-on " + addOn.pid + " is offered twice"};
    // The game matches folder names without regard to case.
    if (!folders.insert(AsciiLowered(addOn.folder)).second) throw Invalid{"the folder " + addOn.folder + " is offered twice"};
    document.addons.push_back(std::move(addOn));
  }
  return document;
}

}  // namespace

std::optional<FeedDocument> ParseFeedDocument(std::string_view bytes, std::string* problem) {
  auto refuse = [&](std::string reason) -> std::optional<FeedDocument> {
    if (problem) *problem = std::move(reason);
    return std::nullopt;
  };
  // The size is checked before parsing, so oversized input is never parsed.
  if (bytes.size() > kMostFeedBytes) return refuse("the feed is larger than 32 MiB");
  // Malformed JSON gives a discarded value rather than an exception.
  Json root = Json::parse(bytes, nullptr, false);
  if (root.is_discarded()) return refuse("the feed is no JSON");
  try {
    return ReadDocument(root);
  } catch (const Invalid& invalid) {
    return refuse(invalid.reason);
  }
}

// changelog is written even when it is empty, and ParseFeedDocument accepts that. The output uses
// an indent of 2 and ends with a newline.
std::string FeedDocumentJson(const FeedDocument& document) {
  nlohmann::ordered_json addons = nlohmann::ordered_json::array();
  for (const FeedAddOn& addOn : document.addons)
    addons.push_back({{"pid", addOn.pid},
                      {"name", addOn.name},
                      {"folder", addOn.folder},
                      {"version", addOn.version},
                      {"seq", addOn.seq},
                      {"url", addOn.url},
                      {"length", addOn.length},
                      {"sha256", addOn.sha256},
                      {"changelog", addOn.changelog}});
  const nlohmann::ordered_json root = {{"feed", document.feed},
                                       {"version", document.version},
                                       {"published", FormatUtcTime(document.published)},
                                       {"expires", FormatUtcTime(document.expires)},
                                       {"addons", addons}};
  return root.dump(2) + "\n";
}

}  // namespace wendrake
