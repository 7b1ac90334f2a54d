/*
 * Builds feed.json from a publisher's folder. Build reads addons.json and any previous feed.json,
 * then hashes each listed package file. Every refusal is thrown as Refused, and BuildFeed turns it
 * into a problem text. The finished document is serialised and parsed again with the same parser
 * players use. Only if it passes that check does it replace feed.json.
 */
#include "feeds/FeedBuild.h"

#include <map>

#include <glib.h>
#include <nlohmann/json.hpp>

#include "addons/ConfinedFolder.h"
#include "feeds/Sha256.h"
#include "platform/AtomicFile.h"
#include "platform/RegularFile.h"

namespace wendrake {
namespace {

using Json = nlohmann::json;

struct Refused {
  std::string reason;
};

// A missing optional field gives "". A field that is present must be text, even when optional, and
// a required field must also be non-empty. An optional field that is present but empty is returned
// as "".
std::string Text(const Json& object, const char* name, const std::string& where, bool optional = false) {
  const auto it = object.find(name);
  if (it == object.end() && optional) return "";
  if (it == object.end() || !it->is_string() || (!optional && it->get_ref<const std::string&>().empty()))
    throw Refused{where + " needs \"" + name + "\" as text"};
  return it->get<std::string>();
}

// The file's address relative to the feed, each part escaped.
std::string RelativeUrl(const std::vector<std::string>& parts) {
  std::string url;
  for (const std::string& part : parts) {
    // With no reserved characters allowed, "/" and spaces are escaped too. For example, {"packs",
    // "a b.zip"} becomes "packs/a%20b.zip", so each part stays a single path segment.
    g_autofree gchar* escaped = g_uri_escape_string(part.c_str(), nullptr, FALSE);
    url += (url.empty() ? "" : "/") + std::string(escaped);
  }
  return url;
}

std::optional<FeedDocument> PreviousFeed(const std::filesystem::path& file) {
  std::error_code error;
  // Only a feed.json that does not exist counts as a first build. Anything else at that path must
  // parse as a feed, or the build is refused.
  if (std::filesystem::symlink_status(file, error).type() == std::filesystem::file_type::not_found) return std::nullopt;
  const auto bytes = ReadRegularFile(file, kMostFeedBytes);
  std::string problem = "it cannot be read";
  auto previous = bytes ? ParseFeedDocument(*bytes, &problem) : std::nullopt;
  if (!previous)
    throw Refused{file.string() + " is no feed (" + problem +
                  "); players who trust it would refuse a feed started afresh at version 1, so it is left as it is"};
  return previous;
}

FeedAddOn ReadEntry(const std::filesystem::path& folder, const Json& entry, std::size_t index) {
  std::string where = "addons.json's add-on " + std::to_string(index);
  if (!entry.is_object()) throw Refused{where + " is no object"};
  FeedAddOn addOn;
  addOn.pid = Text(entry, "pid", where);
  where = "addons.json's add-on " + addOn.pid;
  addOn.name = Text(entry, "name", where);
  addOn.folder = Text(entry, "folder", where);
  if (!IsSingleName(addOn.folder)) throw Refused{where + ": \"" + addOn.folder + "\" is no single folder name"};
  addOn.version = Text(entry, "version", where);
  addOn.changelog = Text(entry, "changelog", where, true);
  const std::string file = Text(entry, "file", where);
  const auto parts = PartsBelow(file);
  // No parts means the file is outside the folder. Empty parts would name the folder itself.
  if (!parts || parts->empty()) throw Refused{where + ": the file " + file + " is not below the feed's folder"};
  std::filesystem::path path = folder;
  for (const std::string& part : *parts) path /= part;
  const auto digest = DigestFile(path);
  if (!digest) throw Refused{where + ": " + path.string() + " cannot be read"};
  addOn.url = RelativeUrl(*parts);
  addOn.length = digest->length;
  addOn.sha256 = digest->sha256;
  return addOn;
}

FeedDocument Build(const std::filesystem::path& folder, std::int64_t expiresInDays, std::int64_t now) {
  const auto listBytes = ReadRegularFile(folder / "addons.json", kMostFeedBytes);
  if (!listBytes) throw Refused{(folder / "addons.json").string() + " cannot be read"};
  // When parsing fails without exceptions, the result is a discarded value, and the is_object
  // check below refuses it.
  const Json list = Json::parse(*listBytes, nullptr, false);
  if (!list.is_object() || !list.contains("addons") || !list["addons"].is_array()) throw Refused{"addons.json is no object with an \"addons\" array"};
  // The "feed" field may be missing here, because it is only required when there is no previous
  // feed.json to take the id from.
  const std::string namedId = Text(list, "feed", "addons.json", true);

  const auto previous = PreviousFeed(folder / "feed.json");
  FeedDocument document;
  if (previous && !namedId.empty() && namedId != previous->feed)
    throw Refused{"addons.json names the feed \"" + namedId + "\" but feed.json is of \"" + previous->feed + "\"; players pinned that id"};
  document.feed = previous ? previous->feed : namedId;
  if (document.feed.empty()) throw Refused{"addons.json needs \"feed\", the feed's id, for the first feed.json"};
  document.version = previous ? previous->version + 1 : 1;
  document.published = now;
  // Days become seconds: 30 days adds 2,592,000.
  document.expires = now + expiresInDays * 24 * 60 * 60;

  // The map points into previous->addons, and previous lives until Build returns.
  std::map<std::string, const FeedAddOn*> before;
  if (previous)
    for (const FeedAddOn& addOn : previous->addons) before[addOn.pid] = &addOn;
  for (std::size_t i = 0; i < list["addons"].size(); ++i) {
    FeedAddOn addOn = ReadEntry(folder, list["addons"][i], i);
    const auto it = before.find(addOn.pid);
    // A new pid starts at seq 1, and an unchanged version keeps its seq. For example, seq 3 at
    // "1.2" followed by "1.3" gives 4.
    addOn.seq = it == before.end() ? 1 : it->second->version == addOn.version ? it->second->seq : it->second->seq + 1;
    document.addons.push_back(std::move(addOn));
  }
  return document;
}

}  // namespace

FeedBuildResult BuildFeed(const std::filesystem::path& folder, std::int64_t expiresInDays, std::int64_t now) {
  FeedBuildResult result;
  try {
    result.document = Build(folder, expiresInDays, now);
  } catch (const Refused& refused) {
    result.problem = refused.reason;
    return result;
  }
  // What players will refuse (a pid or folder twice, a pid with a NUL) is refused here first.
  const std::string bytes = FeedDocumentJson(result.document);
  if (std::string problem; !ParseFeedDocument(bytes, &problem)) {
    result.problem = "the feed would be refused: " + problem;
    return result;
  }
  // The file is written only after the document has parsed, so a feed that would be refused never
  // replaces the old feed.json.
  if (!ReplaceFileContent(folder / "feed.json", bytes)) {
    result.problem = (folder / "feed.json").string() + " cannot be written";
    return result;
  }
  result.built = true;
  return result;
}

}  // namespace wendrake
