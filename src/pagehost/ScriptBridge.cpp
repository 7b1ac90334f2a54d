/*
 * Dispatches page calls to the window.external and window.wendrake methods by member ID. Each
 * table's IDs are its entries' one-based positions, the program table's offset by
 * kProgramMemberBase. Invoke finds the entry, requires exactly its parameter count, converts each
 * argument to text or a 32-bit integer, runs the handler and turns a MethodFailure into its code.
 * Call first turns a name into an ID.
 */
#include "pagehost/ScriptBridge.h"

#include "addons/AddOnMethods.h"
#include "addons/AddOnSwitching.h"
#include "addons/FolderRemoval.h"
#include "addons/PackageInstallation.h"
#include "addons/PluginCatalog.h"
#include "addons/SnapshotMethods.h"
#include "commands/AccountCommands.h"
#include "commands/GameCommands.h"
#include "commands/SetupMethods.h"
#include "commands/VersionCommands.h"
#include "feeds/FeedMethods.h"
#include "core/Text.h"
#include "pagehost/ArgumentConversion.h"

namespace wendrake {
namespace {

using enum ParamType;

// Each call builds a new PluginCatalog over the page's installation.
PluginCatalog Catalog(const PageHost& view) { return PluginCatalog(view.Install()); }

// Shared by the CloseWindow and Close entries, IDs 1 and 2.
MethodResult CloseWindowMethod(const PageHost& view, const Arguments&) {
  CloseWindow(view);
  return {};
}

// Every method a page may call on window.external. The position is the member ID;
// "CloseWindow" and "Close" share one handler.
const std::vector<MethodEntry>& Methods() {
  // Built once on first use; inserting or removing an entry changes the ID of every entry after
  // it.
  static const std::vector<MethodEntry> methods = {
      {u"CloseWindow", {}, CloseWindowMethod},
      {u"Close", {}, CloseWindowMethod},
      {u"EndDialogBox",
       {},
       [](const PageHost& v, const Arguments&) -> MethodResult {
         EndDialogBox(v);
         // Commands without a value return an empty MethodResult, which Invoke still reports with
         // S_OK.
         return {};
       }},
      {u"ExitInstance",
       {},
       [](const PageHost& v, const Arguments&) -> MethodResult {
         ExitInstance(v);
         return {};
       }},
      {u"Minimize",
       {},
       [](const PageHost& v, const Arguments&) -> MethodResult {
         Minimize(v);
         return {};
       }},
      {u"UserLogin",
       {},
       [](const PageHost& v, const Arguments&) -> MethodResult {
         UserLogin(v);
         return {};
       }},
      {u"UserRegister",
       {},
       [](const PageHost& v, const Arguments&) -> MethodResult {
         UserRegister(v);
         return {};
       }},
      {u"RunGame",
       {},
       [](const PageHost& v, const Arguments&) -> MethodResult {
         RunGame(v);
         return {};
       }},
      {u"ExecuteGame",
       {},
       [](const PageHost& v, const Arguments&) -> MethodResult {
         ExecuteGame(v);
         return {};
       }},
      {u"SelectGameOK",
       {Text, Integer},
       [](const PageHost& v, const Arguments& a) -> MethodResult {
         // Argument indices follow the parameter list: text at 0, integer at 1.
         SelectGameOK(v, a.Text(0), a.Integer(1));
         return {};
       }},
      {u"SelectGamePath",
       {Integer},
       [](const PageHost& v, const Arguments& a) -> MethodResult {
         SelectGamePath(v, a.Integer(0));
         return {};
       }},
      {u"DeliverUserInfo",
       {Text, Text},
       [](const PageHost& v, const Arguments& a) -> MethodResult {
         DeliverUserInfo(v, a.Text(0), a.Text(1));
         return {};
       }},
      {u"CheckNetConnect", {}, [](const PageHost& v, const Arguments&) -> MethodResult { return CheckNetConnect(v); }},
      {u"GetPluginCount", {}, [](const PageHost& v, const Arguments&) -> MethodResult { return Catalog(v).GetPluginCount(); }},
      {u"GetExistPlugin", {}, [](const PageHost& v, const Arguments&) -> MethodResult { return Catalog(v).GetExistPlugin(); }},
      {u"IsExistGamePath", {}, [](const PageHost& v, const Arguments&) -> MethodResult { return IsExistGamePath(v); }},
      {u"IsExistPlugin", {Text}, [](const PageHost& v, const Arguments& a) -> MethodResult { return Catalog(v).IsExistPlugin(a.Text(0)); }},
      {u"AddPlugin",
       {Text, Text, Text},
       [](const PageHost& v, const Arguments& a) -> MethodResult { return Catalog(v).AddPlugin(a.Text(0), a.Text(1), a.Text(2)); }},
      {u"RemovePlugin", {Text}, [](const PageHost& v, const Arguments& a) -> MethodResult { return Catalog(v).RemovePlugin(a.Text(0)); }},
      {u"SetLocalPluginVer",
       {Text, Text},
       [](const PageHost& v, const Arguments& a) -> MethodResult { return Catalog(v).SetLocalPluginVer(a.Text(0), a.Text(1)); }},
      {u"ComparePluginVer",
       {Text, Text},
       [](const PageHost& v, const Arguments& a) -> MethodResult { return Catalog(v).ComparePluginVer(a.Text(0), a.Text(1)); }},
      {u"UnzipPlugin", {Text, Text}, [](const PageHost& v, const Arguments& a) -> MethodResult { return UnzipPlugin(v, a.Text(0), a.Text(1)); }},
      {u"ShowMsgBox",
       {Text},
       [](const PageHost& v, const Arguments& a) -> MethodResult {
         v.ShowMsgBox(a.Text(0));
         return {};
       }},
      {u"GetLocalProgVer", {}, [](const PageHost& v, const Arguments&) -> MethodResult { return GetLocalProgVer(v); }},
      {u"InstallUpdate", {Text}, [](const PageHost& v, const Arguments& a) -> MethodResult { return InstallUpdate(v, a.Text(0)); }},
      {u"ChangeSkin", {Text}, [](const PageHost& v, const Arguments& a) -> MethodResult { return ChangeSkin(v, a.Text(0)); }},
      {u"SaveUserData", {Text}, [](const PageHost& v, const Arguments& a) -> MethodResult { return SaveUserData(v, a.Text(0)); }},
      {u"ReadRegData", {}, [](const PageHost& v, const Arguments&) -> MethodResult { return ReadRegData(v); }},
      {u"DeleteRegData",
       {},
       [](const PageHost& v, const Arguments&) -> MethodResult {
         DeleteRegData(v);
         return {};
       }},
      {u"LoginToChangePlugName",
       {},
       [](const PageHost& v, const Arguments&) -> MethodResult {
         // A rename failure becomes DISP_E_EXCEPTION; Invoke returns only that code, not the
         // message.
         try {
           LoginToChangePlugName(v.Install());
         } catch (const ManifestRenameError& e) {
           throw MethodFailure(DISP_E_EXCEPTION, e.what());
         }
         return {};
       }},
      {u"LogofToChangePlugName",
       {},
       [](const PageHost& v, const Arguments&) -> MethodResult {
         // Handled as for LoginToChangePlugName.
         try {
           LogofToChangePlugName(v.Install());
         } catch (const ManifestRenameError& e) {
           throw MethodFailure(DISP_E_EXCEPTION, e.what());
         }
         return {};
       }},
      {u"RemovePlugfolder",
       {Text, Text},
       [](const PageHost& v, const Arguments& a) -> MethodResult { return RemovePlugfolder(v, a.Text(0), a.Text(1)); }},
      {u"OpenLinkNewWindow",
       {Text},
       [](const PageHost& v, const Arguments& a) -> MethodResult {
         OpenLinkNewWindow(v, a.Text(0));
         return {};
       }},
  };
  return methods;
}

// What window.wendrake offers installation pages.
const std::vector<MethodEntry>& ProgramMethods() {
  // ID kProgramMemberBase + 1 is GetSnapshots, the first entry; the same ordering rule holds as
  // for the window.external table.
  static const std::vector<MethodEntry> methods = {
      {u"GetSnapshots", {Text}, [](const PageHost& v, const Arguments& a) -> MethodResult { return GetSnapshots(v, a.Text(0)); }},
      {u"RestoreSnapshot",
       {Text, Text},
       [](const PageHost& v, const Arguments& a) -> MethodResult { return RestoreSnapshot(v, a.Text(0), a.Text(1)); }},
      {u"StartFailure", {}, [](const PageHost& v, const Arguments&) -> MethodResult { return StartFailure(v); }},
      {u"RefreshFeeds",
       {},
       [](const PageHost& v, const Arguments&) -> MethodResult {
         RefreshFeeds(v);
         return {};
       }},
      {u"DownloadAddOn",
       {Text},
       [](const PageHost& v, const Arguments& a) -> MethodResult {
         DownloadAddOn(v, a.Text(0));
         return {};
       }},
      {u"GetFeeds", {}, [](const PageHost& v, const Arguments&) -> MethodResult { return GetFeeds(v); }},
      {u"GetAddOnsOnDisk", {}, [](const PageHost& v, const Arguments&) -> MethodResult { return GetAddOnsOnDisk(v); }},
      {u"GetWineCommand", {}, [](const PageHost& v, const Arguments&) -> MethodResult { return GetWineCommand(v); }},
      {u"SetWineCommand", {Text}, [](const PageHost& v, const Arguments& a) -> MethodResult { return SetWineCommand(v, a.Text(0)); }},
      {u"GetWineRunners", {}, [](const PageHost& v, const Arguments&) -> MethodResult { return GetWineRunners(v); }},
      {u"FindGames", {}, [](const PageHost& v, const Arguments&) -> MethodResult { return FindGames(v); }},
      {u"AddFeed", {Text, Text}, [](const PageHost& v, const Arguments& a) -> MethodResult { return AddFeed(v, a.Text(0), a.Text(1)); }},
      {u"RemoveFeed", {Text}, [](const PageHost& v, const Arguments& a) -> MethodResult { return RemoveFeed(v, a.Text(0)); }},
      {u"GetSnapshotsKept", {}, [](const PageHost& v, const Arguments&) -> MethodResult { return GetSnapshotsKept(v); }},
      {u"SetSnapshotsKept",
       {Integer},
       [](const PageHost& v, const Arguments& a) -> MethodResult { return SetSnapshotsKept(v, a.Integer(0)); }},
  };
  return methods;
}

const MethodEntry* EntryOf(std::int32_t memberId) {
  const bool program = ScriptBridge::IsProgramMember(memberId);
  // The table is a span over a static vector, so the entry address returned below stays valid.
  const auto table = program ? ScriptBridge::ProgramTable() : ScriptBridge::Table();
  // Widened to 64 bits so the subtraction cannot overflow for any 32-bit ID.
  const std::int64_t position = std::int64_t{memberId} - (program ? kProgramMemberBase : 0);
  // Zero, negative IDs and any past the table's end find nothing.
  if (position < 1 || position > static_cast<std::int64_t>(table.size())) return nullptr;
  // Position 1 is index 0, so member ID 1 is CloseWindow.
  return &table[static_cast<size_t>(position - 1)];
}

}  // namespace

// The spans view static vectors, so they stay valid for the whole run.
std::span<const MethodEntry> ScriptBridge::Table() { return Methods(); }
std::span<const MethodEntry> ScriptBridge::ProgramTable() { return ProgramMethods(); }

// Strictly greater: kProgramMemberBase itself is not a program member.
bool ScriptBridge::IsProgramMember(std::int32_t memberId) { return memberId > kProgramMemberBase; }

// Names match ignoring ASCII case and the first match wins; the program table is not searched, so
// its methods get no ID from a name here.
std::int32_t ScriptBridge::GetIDOfName(std::u16string_view name) {
  const auto table = Table();
  for (size_t i = 0; i < table.size(); ++i)
    if (EqualsIgnoreAsciiCase(table[i].name, name)) return static_cast<std::int32_t>(i + 1);
  return 0;
}

// Invoke does not check which page asks; CCustomHtmlView::OnPageCall refuses program IDs to pages
// that are not installation pages before calling it.
InvokeOutcome ScriptBridge::Invoke(const PageHost& view, std::int32_t memberId, const std::vector<PageValue>& arguments) {
  const MethodEntry* const entry = EntryOf(memberId);
  if (!entry) return {DISP_E_MEMBERNOTFOUND, {}};
  const MethodEntry& method = *entry;
  // The argument count must equal the parameter count, with different codes for extra and for
  // missing arguments.
  if (arguments.size() > method.parameters.size()) return {DISP_E_BADPARAMCOUNT, {}};
  if (arguments.size() < method.parameters.size()) return {DISP_E_PARAMNOTOPTIONAL, {}};

  // Each converted value holds the type its parameter asks for, which the handler's Arguments
  // accessors read by position.
  std::vector<std::variant<std::u16string, std::int32_t>> converted;
  converted.reserve(arguments.size());
  // Arguments convert in order; the first that fails ends the call with its conversion code, and
  // the handler never runs.
  for (size_t i = 0; i < arguments.size(); ++i) {
    HRESULT code;
    if (method.parameters[i] == ParamType::Text) {
      std::u16string text;
      code = ConvertToText(arguments[i], text);
      // The value is stored before its code is checked; on failure the whole vector is dropped
      // anyway.
      converted.emplace_back(std::move(text));
    } else {
      std::int32_t number = 0;
      code = ConvertToInteger(arguments[i], number);
      converted.emplace_back(number);
    }
    if (code != S_OK) return {code, {}};
  }

  // Only MethodFailure is caught; any other exception leaves Invoke.
  try {
    return {S_OK, method.handler(view, Arguments(std::move(converted)))};
  } catch (const MethodFailure& failure) {
    // The outcome's result stays empty when a handler fails this way.
    return {failure.Code(), {}};
  }
}

InvokeOutcome ScriptBridge::Call(const PageHost& view, std::u16string_view name, const std::vector<PageValue>& arguments) {
  const std::int32_t memberId = GetIDOfName(name);
  // A name that is in no window.external entry never reaches Invoke.
  if (memberId == 0) return {DISP_E_UNKNOWNNAME, {}};
  return Invoke(view, memberId, arguments);
}

}  // namespace wendrake
