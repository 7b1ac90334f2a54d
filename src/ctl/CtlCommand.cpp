/*
 * Parses the wendrakectl command line and runs one verb. ParseRequest reads options until the
 * first word in kVerbs, or stops early at a help or version word. RunWendrakeCtl answers help and
 * version and runs `feed` without any installation. For every other verb it first prepares the
 * data folder and removes leftovers, then hands the request to that verb's handler. `call` runs
 * one ScriptBridge method through a HeadlessHost and prints one JSON object, holding either the
 * result and the page events or an error. Exit codes are 0 on success, 1 when the work cannot be
 * done, 2 on a usage error and 3 when the bridge refuses a call.
 */
#include "ctl/CtlCommand.h"

#include <optional>
#include <set>
#include <sstream>

#include <glib.h>

#include "addons/AddOnSnapshots.h"
#include "addons/Leftovers.h"
#include "addons/SnapshotRestore.h"
#include "commands/DataFolder.h"
#include "commands/SettingsStore.h"
#include "core/Text.h"
#include "ctl/FeedCommands.h"
#include "ctl/JsonText.h"
#include "ctl/UpdateCommand.h"
#include "pagehost/HeadlessHost.h"
#include "pagehost/ScriptBridge.h"
#include "platform/AtomicFile.h"
#include "platform/GameSearch.h"
#include "platform/RegularFile.h"

namespace wendrake {
namespace {

// The short usage printed after a usage error; the feed and update lines and the method list are
// added only by FullUsage.
constexpr const char* kUsage =
    "usage: wendrakectl [--root DIR] [--no-exec] [--page-functions NAMES] call METHOD [ARG ...]\n"
    "       wendrakectl [--root DIR] [--no-exec] [--page-functions NAMES] call METHOD --json-args JSON-ARRAY\n"
    "       wendrakectl [--root DIR] settings get|set|unset NAME [VALUE]\n"
    "       wendrakectl find-game\n"
    "       wendrakectl [--root DIR] backups list [FOLDER]\n"
    "       wendrakectl [--root DIR] backups restore FOLDER ID\n";

// The first word found in this set ends the option scan, and every later word goes to the verb's
// handler, so an option such as --root written after the verb is not read as an option.
const std::set<std::string> kVerbs = {"call", "settings", "find-game", "backups", "feed", "feeds", "update"};

// The usage with every method `call` takes and the types of its arguments.
std::string FullUsage() {
  // Each method is listed with one word per parameter, so a method taking Text then Integer prints
  // as "  Name text integer".
  std::string usage =
      std::string(kUsage) + kFeedUsage + kUpdateUsage + "       wendrakectl --help | --version\n\nMETHOD is one of (argument types after the name):\n";
  for (const MethodEntry& method : ScriptBridge::Table()) {
    usage += "  " + ToUtf8(method.name);
    for (const ParamType type : method.parameters) usage += type == ParamType::Text ? " text" : " integer";
    usage += "\n";
  }
  return usage;
}

// Why the bridge refused a call, in words for the command line.
std::string RefusalReason(HRESULT code, std::u16string_view method) {
  const std::string name = ToUtf8(method);
  switch (code) {
    case DISP_E_UNKNOWNNAME: return "there is no method " + name + "; wendrakectl --help lists them";
    case DISP_E_BADPARAMCOUNT:
    case DISP_E_PARAMNOTOPTIONAL: {
      const std::int32_t id = ScriptBridge::GetIDOfName(method);
      // The id is treated as one more than the method's index in Table(), so id 3 reads
      // Table()[2]; an id of zero or below gives a count of 0.
      const size_t count = id > 0 ? ScriptBridge::Table()[static_cast<size_t>(id - 1)].parameters.size() : 0;
      // One parameter reads "takes 1 argument", and any other count reads "takes N arguments".
      return name + " takes " + std::to_string(count) + (count == 1 ? " argument" : " arguments");
    }
    case DISP_E_TYPEMISMATCH: return "an argument of " + name + " cannot be read as the type it takes";
    case DISP_E_OVERFLOW: return "a number given to " + name + " is outside the 32-bit range";
    case DISP_E_EXCEPTION: return name + " failed while it ran";
    default: return name + " was refused";
  }
}

// What ParseRequest gathers; an absent root makes RunWendrakeCtl use the running program's
// installation.
struct CtlRequest {
  std::optional<std::string> root;
  bool noExec = false;
  // Empty when --page-functions was not given, which differs from a set that was given but is
  // empty, such as from ",,".
  std::optional<std::set<std::u16string>> pageFunctions;
  std::string verb;
  std::vector<std::string> words;  // what follows the verb
};

// Splits at commas and drops empty pieces, and the set merges duplicates, so "a,,b,a" gives {a,
// b}.
std::set<std::u16string> SplitNames(const std::string& names) {
  std::set<std::u16string> result;
  std::stringstream stream(names);
  for (std::string name; std::getline(stream, name, ',');)
    if (!name.empty()) result.insert(ToUtf16(name));
  return result;
}

// Nothing when the words are off; the reason goes to `err`.
std::optional<CtlRequest> ParseRequest(const std::vector<std::string>& words, std::ostream& err) {
  CtlRequest request;
  size_t i = 0;
  // Moves i onto the option's value so that the loop's ++i steps past it. The next word is taken
  // whatever it is, so "--root call" makes "call" the root.
  auto value = [&](const std::string& option) -> std::optional<std::string> {
    if (i + 1 >= words.size()) {
      err << "wendrakectl: " << option << " needs a value\n" << kUsage;
      return std::nullopt;
    }
    return words[++i];
  };
  for (; i < words.size() && !kVerbs.contains(words[i]); ++i) {
    // A help or version word before the verb wins over everything else, and the words after it are
    // not read.
    if (words[i] == "--help" || words[i] == "-h" || words[i] == "help" || words[i] == "--version") {
      request.verb = words[i];
      return request;
    }
    if (words[i] == "--root") {
      // An empty optional from value() means the value was missing and the reason is already on
      // err. A repeated --root keeps the last one.
      if (!(request.root = value("--root"))) return std::nullopt;
    } else if (words[i] == "--page-functions") {
      const auto names = value("--page-functions");
      if (!names) return std::nullopt;
      // A later --page-functions replaces an earlier set rather than adding to it.
      request.pageFunctions = SplitNames(*names);
    } else if (words[i] == "--no-exec") {
      request.noExec = true;
    } else {
      err << "wendrakectl: unknown option " << words[i] << "\n" << kUsage;
      return std::nullopt;
    }
  }
  // Only options were given, or nothing at all.
  if (i >= words.size()) {
    err << "wendrakectl: nothing to do\n" << kUsage;
    return std::nullopt;
  }
  request.verb = words[i];
  request.words.assign(words.begin() + static_cast<std::ptrdiff_t>(i + 1), words.end());
  return request;
}

int Usage(std::ostream& err, std::string_view problem) {
  err << "wendrakectl: " << problem << "\n" << kUsage;
  return 2;
}

int RunCall(const CtlRequest& request, const Installation& installation, std::ostream& out, std::ostream& err) {
  // The first word is the method and the rest are its arguments.
  if (request.words.empty()) return Usage(err, "call needs a METHOD");
  std::vector<PageValue> arguments;
  const std::vector<std::string> rest(request.words.begin() + 1, request.words.end());
  // --json-args counts only as the first word after the method and must be followed by exactly one
  // word, the array. With "call M --json-args" and nothing after it, the call is refused as a
  // usage error.
  if (!rest.empty() && rest.front() == "--json-args") {
    const auto values = rest.size() == 2 ? PageValuesFromJson(rest[1]) : std::nullopt;
    if (!values) return Usage(err, "--json-args takes one JSON array");
    arguments = *values;
  } else {
    // Without --json-args, every word is passed as a text value.
    for (const auto& word : rest) arguments.emplace_back(ToUtf16(word));
  }

  // The lambda captures the installation by reference and reads the Wine command only when the
  // host calls it.
  HeadlessHost host(
      {.pageFunctions = request.pageFunctions, .noExec = request.noExec, .wineCommand = [&installation] { return ReadWineCommand(installation); }});
  const PageHost view(installation, host, host, host.Services());
  const InvokeOutcome outcome = ScriptBridge::Call(view, ToUtf16(request.words[0]), arguments);

  // A refusal is written to out as JSON, like a result, so a script reads one kind of output
  // either way; the numeric HRESULT goes with its name, or with "HRESULT" when it has none.
  if (outcome.code != S_OK) {
    const std::string_view name = HResultName(outcome.code);
    out << "{\"error\": \"" << (name.empty() ? "HRESULT" : name) << "\", \"hresult\": " << outcome.code
        << ", \"reason\": " << JsonString(ToUtf16(RefusalReason(outcome.code, ToUtf16(request.words[0])))) << "}\n";
    return 3;
  }
  out << "{\"result\": " << JsonResult(outcome.result) << ", \"events\": [";
  // The events the host recorded while the method ran, in the order it holds them.
  for (size_t i = 0; i < host.Events().size(); ++i) out << (i ? ", " : "") << JsonEvent(host.Events()[i]);
  out << "]}\n" << std::flush;
  // Output is flushed before the host's pending work runs, so the reader has the whole JSON line
  // even while that work is still going.
  host.RunPendingWork();
  return 0;
}

// Something other than a readable file where the settings belong is refused
// whatever the verb: the message says what stands there.
std::optional<std::string> HiveRefusal(const Installation& installation) {
  FileProblem problem = FileProblem::None;
  // The file is read only to learn its problem; its content is not used here.
  ReadRegularFile(installation.HivePath(), kMostOwnFileBytes, &problem);
  // Only NotRegularFile and TooLarge refuse the verb. Any other outcome of the read lets the verb
  // go on.
  if (problem != FileProblem::NotRegularFile && problem != FileProblem::TooLarge) return std::nullopt;
  return installation.HivePath().string() + " " + Describe(problem) + "; the settings cannot be read or written";
}

// Any value of the settings key, so that a player can set what no page offers,
// such as the Wine runner.
int RunSettings(const CtlRequest& request, const Installation& installation, std::ostream& out, std::ostream& err) {
  const auto& words = request.words;
  // set takes NAME and VALUE, which makes three words, while get and unset take two; no words
  // gives 0 and is refused. "set Runner wine" is three words.
  const size_t needed = words.empty() ? 0 : words[0] == "set" ? 3 : 2;
  if (!needed || words.size() != needed || (words[0] != "get" && words[0] != "set" && words[0] != "unset"))
    return Usage(err, "settings takes get NAME, set NAME VALUE or unset NAME");
  if (const auto refusal = HiveRefusal(installation)) {
    err << "wendrakectl: " << *refusal << "\n";
    return 1;
  }
  const std::u16string name = ToUtf16(words[1]);
  // The key may not be open, for example when it was never created; get then fails to read, and
  // set or unset create it below.
  CRegistry registry(OpenSettingsKey(installation));
  if (words[0] == "get") {
    std::u16string value;
    if (!registry.Read(name, value)) {
      err << "wendrakectl: " << words[1] << " is not set\n";
      return 1;
    }
    out << ToUtf8(value) << "\n";
    return 0;
  }
  // set and unset need the key itself. When it could not be opened, it is created at
  // kSettingsKeyPath under the hive's LocalMachine root, and a failed create leaves a default
  // RegistryKey for the write below.
  if (!registry.Key.IsOpen()) {
    registry.Key = RegistryKey::LocalMachine(installation.HivePath());
    if (!registry.Create(kSettingsKeyPath)) registry.Key = RegistryKey();
  }
  const bool done = words[0] == "set" ? registry.Key.SetValue(name, ToUtf16(words[2])) : registry.Key.DeleteValue(name);
  if (!done) {
    err << "wendrakectl: cannot " << words[0] << " " << words[1] << " in " << installation.HivePath().string() << "\n";
    return 1;
  }
  return 0;
}

int RunFindGame(const CtlRequest& request, std::ostream& out, std::ostream& err) {
  if (!request.words.empty()) return Usage(err, "find-game takes no arguments");
  // The search starts from the user's home directory, and every match is printed, one per line.
  const auto found = FindGame(g_get_home_dir());
  for (const auto& path : found) out << path.string() << "\n";
  if (found.empty()) err << "wendrakectl: no " << kPatcherFileName << " found in the usual Wine prefixes\n";
  return found.empty() ? 1 : 0;
}

// ISO 8601 in the local time zone, to the second.
std::string LocalTime(std::int64_t microseconds) {
  // Microseconds are truncated to whole seconds, so 2500000 becomes 2; an empty string is returned
  // when GLib cannot make the time.
  g_autoptr(GDateTime) time = g_date_time_new_from_unix_local(microseconds / G_USEC_PER_SEC);
  g_autofree gchar* text = time ? g_date_time_format(time, "%FT%T%:z") : nullptr;
  return text ? text : "";
}

// The snapshots kept of replaced and removed add-ons, and putting one back.
int RunBackups(const CtlRequest& request, const Installation& installation, std::ostream& out, std::ostream& err) {
  const auto& words = request.words;
  // list takes an optional folder name, and restore takes exactly a folder and a snapshot id.
  const bool list = !words.empty() && words[0] == "list" && words.size() <= 2;
  const bool restore = !words.empty() && words[0] == "restore" && words.size() == 3;
  if (!list && !restore) return Usage(err, "backups takes list [FOLDER] or restore FOLDER ID");
  // A link is followed to the folder it names; anything else in its place holds no snapshot.
  const std::filesystem::path backups = BackupsFolder(installation);
  std::error_code error;
  // symlink_status finds even a dangling link, but status follows it and finds no directory, so a
  // dangling link is refused as well. A path that does not exist passes.
  if (std::filesystem::exists(std::filesystem::symlink_status(backups, error)) &&
      !std::filesystem::is_directory(std::filesystem::status(backups, error))) {
    err << "wendrakectl: " << backups.string() << " is no folder: no backup is kept there; move it away\n";
    return 1;
  }
  if (list) {
    // Without a folder every snapshot is printed. With one, folder names are compared ignoring
    // ASCII case. The fields are id, folder, version (empty when the snapshot has no item) and
    // local time, separated by tabs.
    for (const Snapshot& snapshot : ListSnapshots(installation))
      if (words.size() == 1 || EqualsIgnoreAsciiCase(snapshot.folderName, words[1]))
        out << snapshot.id << "\t" << snapshot.folderName << "\t" << (snapshot.item ? *snapshot.item->version : "") << "\t"
            << LocalTime(snapshot.taken) << "\n";
    return 0;
  }
  const RestoreResult result = RestoreSnapshot(installation, words[1], words[2]);
  switch (result.outcome) {
    case RestoreOutcome::Restored:
      // The snapshot of what was replaced: restoring it undoes this restore.
      if (result.replacedId) out << *result.replacedId << "\n";
      // When no snapshot of the replaced add-on was made, nothing is printed.
      return 0;
    case RestoreOutcome::NoSuchSnapshot: err << "wendrakectl: no backup " << words[2] << " of " << words[1] << "\n"; return 1;
    case RestoreOutcome::NoAddOnFolder: err << "wendrakectl: the game's add-on folder is unknown; set PluginPath\n"; return 1;
    // Failed leaves the switch for the general message below.
    case RestoreOutcome::Failed: break;
  }
  err << "wendrakectl: cannot restore " << words[1] << " from " << words[2] << "; nothing was changed\n";
  return 1;
}

}  // namespace

int RunWendrakeCtl(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err, bool outIsTerminal) {
  const auto request = ParseRequest(arguments, err);
  // ParseRequest has already written the reason to err.
  if (!request) return 2;
  if (request->verb == "--version") {
    out << "wendrakectl " << WENDRAKE_VERSION << "\n";
    return 0;
  }
  // Only --help, -h and help reach this point, since --version was answered above.
  if (!kVerbs.contains(request->verb)) {
    out << FullUsage();
    return 0;
  }
  // A publisher's folder, no installation's.
  if (request->verb == "feed") return RunFeedBuild(request->words, out, err);
  const Installation installation = request->root ? Installation(*request->root) : Installation::OfRunningProgram();
  // Every verb that uses an installation needs its data folder, so a problem with it ends the
  // command with 1 before any verb runs.
  if (const DataFolderProblem problem = PrepareDataFolder(installation); problem != DataFolderProblem::kNone) {
    err << "wendrakectl: the data folder " << installation.DataFolder().string() << " " << DescribeDataFolderProblem(problem)
        << ": nothing could be kept\n";
    return 1;
  }
  // Runs before every verb that uses an installation, including `call`.
  RemoveLeftovers(installation);
  if (request->verb == "settings") return RunSettings(*request, installation, out, err);
  if (request->verb == "find-game") return RunFindGame(*request, out, err);
  if (request->verb == "backups") return RunBackups(*request, installation, out, err);
  if (request->verb == "feeds") return RunFeeds(request->words, installation, out, err);
  if (request->verb == "update") return RunUpdate(request->words, installation, out, err, outIsTerminal);
  // The only verb left is `call`.
  return RunCall(*request, installation, out, err);
}

}  // namespace wendrake
