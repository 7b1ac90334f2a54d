// The switching passes read the catalogue once and work in memory. They must
// leave exactly what the step-by-step walk leaves, where every step reads the
// file afresh and writes it after each change: the same catalogue bytes and the
// same manifests, on catalogues with retired pids, moved and nameless items,
// missing folders, duplicates and a second container.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "addons/AddOnFolder.h"
#include "addons/AddOnSwitching.h"
#include "addons/CatalogDocument.h"
#include "addons/Manifest.h"
#include "addons/PluginCatalog.h"
#include "core/Text.h"
#include "support/TempInstallation.h"

namespace wendrake {
namespace {

namespace fs = std::filesystem;

// The walk as written step by step, each step reading the catalogue afresh and
// saving each change at once: the reference the passes are held to.
std::u16string ResolveStep(const Installation& installation, int index, const std::optional<fs::path>& reference) {
  // Each call reloads the catalogue from disk, so a removal or move saved by an earlier call
  // changes which item a later index points at. A catalogue that fails to load, or an item without
  // a pid, yields an empty name, and the caller treats an empty name as nothing to switch.
  auto catalog = CatalogDocument::Load(installation.CatalogPath());
  if (!catalog) return {};
  const auto pid = catalog->ItemPid(index);
  if (!pid) return {};
  if (const auto name = catalog->ItemFolderName(index)) {
    // Names that are empty, "." or "..", or that hold a slash or backslash, are turned down before
    // the file system is asked. The ".." and "a/b" items in the cases therefore name no folder and
    // leave the catalogue as it is.
    if (name->empty() || *name == "." || *name == ".." || name->find_first_of("/\\") != std::string::npos) return {};
    // When the catalogue reports the folder gone, the item is removed by pid and saved at once.
    // The empty return makes the caller skip this index.
    if (PluginCatalog(installation).IsGone(ToUtf16(*name))) {
      catalog->RemoveItem(*pid);
      catalog->Save(installation.CatalogPath());
      return {};
    }
    return ToUtf16(*name);
  }
  // A nameless item is looked up in the reference catalogue. Logoff passes no reference, and a
  // reference that fails to load counts the same, so the item is then left untouched.
  const auto offered = reference ? CatalogDocument::Load(*reference) : std::nullopt;
  if (!offered) return {};
  // Reference items run from 1 to ItemCount inclusive. Every path through the body returns, so the
  // first entry with a matching pid decides, and the later pid 50 entry "SecondEntry" is never
  // reached.
  for (int j = 1; j <= offered->ItemCount(); ++j) {
    if (offered->ItemPid(j) != pid) continue;
    // The listed pids are only dropped from the catalogue. Any other pid needs both a version and
    // a folder name in the reference, or the item stays as it is; reference pid 51 has no version,
    // so it stays nameless.
    const bool retired = *pid == "1719" || *pid == "1720" || *pid == "1721" || *pid == "1730" || *pid == "1732" || *pid == "1733";
    const auto version = offered->ItemVersion(j), folder = offered->ItemFolderName(j);
    if (!retired && (!version || !folder)) return {};
    // If the removal fails, nothing is appended or saved. Otherwise a kept item is appended with
    // the reference's version and folder name, which puts it at the catalogue's end, where a later
    // index reaches it again.
    if (!catalog->RemoveItem(*pid)) return {};
    if (!retired) catalog->AppendItem(*pid, *version, *folder);
    catalog->Save(installation.CatalogPath());
    return {};  // a moved item names no folder in this step
  }
  return {};
}

// The walk returns at once when there is no game folder or the catalogue is empty, so neither the
// catalogue nor any manifest is touched.
void StepByStep(const Installation& installation, bool login) {
  if (!GameFolder(installation)) return;
  auto count = [&] { return PluginCatalog(installation).GetPluginCount(); };
  if (count() == 0) return;
  std::optional<fs::path> reference;
  if (login) {
    reference = installation.ReferenceCatalogPath();
    const int items = count();
    // Login first resolves item 1 once for every item counted beforehand. Each call that removes
    // or moves the front item brings the next one forward, and the number of calls is fixed before
    // the loop starts.
    for (int k = 0; k < items; ++k) ResolveStep(installation, 1, reference);
  }
  // A manifest that cannot be renamed is passed over; the walk fails at its end.
  bool failed = false;
  // count() is read again each round, so items removed during the walk shorten the loop's bound.
  for (int i = 1; i <= count(); ++i) {
    const std::u16string name = ResolveStep(installation, i, reference);
    if (name.empty()) continue;
    // Only a name that has an add-on folder is renamed. Login turns the inactive manifest into the
    // active one, and logoff does the reverse.
    if (const auto folder = AddOnFolder(installation, name)) try {
        RenameManifest(*folder, login ? kInactiveManifest : kActiveManifest, login ? kActiveManifest : kInactiveManifest);
      } catch (const ManifestRenameError&) {
        failed = true;
      }
  }
  // A single error with file_exists is thrown only after every index has been tried, so the
  // folders after a failed one are still switched.
  if (failed) throw ManifestRenameError("walk", std::make_error_code(std::errc::file_exists));
}

// Each path below addOns, taken relative to it, maps to an empty string. Comparing two such maps
// therefore compares which files and folders exist, not what they contain.
std::map<std::string, std::string> Manifests(const fs::path& addOns) {
  std::map<std::string, std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(addOns)) found[entry.path().lexically_relative(addOns).string()] = "";
  return found;
}

// One temporary installation: an AddOns folder with a manifest file for each pair, the catalogue
// saved as update_info.xml and the reference saved as update.xml. Pairs that share a folder, such
// as "Both", give that folder two manifests.
struct Tree {
  testing::TempInstallation installation;
  fs::path addOns;
  Tree(const std::string& catalogue, const std::string& reference, const std::vector<std::pair<std::string, std::string>>& folders) {
    addOns = installation.MakeGameFolder() / "Interface/AddOns";
    for (const auto& [folder, manifest] : folders) installation.WriteFile(addOns / folder / manifest, "## Title\n");
    installation.WriteFile("update_info.xml", catalogue);
    installation.WriteFile("update.xml", reference);
  }
};

// An empty ver or name leaves that attribute out, which is how the cases build nameless or
// versionless items. Item("50", "", "") gives eight spaces, <item pid="50" />, then CRLF.
std::string Item(const std::string& pid, const std::string& ver, const std::string& name) {
  std::string item = "        <item pid=\"" + pid + "\"";
  if (!ver.empty()) item += " ver=\"" + ver + "\"";
  if (!name.empty()) item += " PlugName=\"" + name + "\"";
  return item + " />\r\n";
}
// The head and tail end their lines in CRLF, so the byte comparison of saved catalogues also
// checks line endings.
const std::string kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<Wendrake>\r\n    <plugin>\r\n";
const std::string kTail = "    </plugin>\r\n</Wendrake>\r\n";

TEST(SwitchingPass, LeavesWhatTheStepByStepWalkLeaves) {
  const std::string reference = kHead + Item("1719", "1.0", "Retired") + Item("50", "2.0", "Moved") + Item("51", "", "Incomplete") +
                                Item("50", "9.9", "SecondEntry") + Item("52", "1.1", "MovedToo") + kTail;
  const std::vector<std::pair<std::string, std::string>> folders = {
      {"Alpha", "RiftAddon.txt"}, {"Beta", "RiftAddon.toc"}, {"Moved", "RiftAddon.txt"}, {"MovedToo", "RiftAddon.txt"},
      {"Both", "RiftAddon.txt"},  {"Both", "RiftAddon.toc"}, {"Dup", "RiftAddon.txt"},
  };
  struct Case {
    const char* name;
    std::string catalogue;
  };
  const Case cases[] = {
      {"plain", kHead + Item("1", "1.0", "Alpha") + Item("2", "1.0", "Beta") + kTail},
      {"missing folders at the head and between", kHead + Item("9", "1", "Gone") + Item("1", "1.0", "Alpha") + Item("8", "1", "Gone2") +
                                                      Item("2", "1.0", "Beta") + Item("7", "1", "Gone3") + kTail},
      {"nameless items: retired, moved, incomplete, unknown", kHead + Item("1719", "", "") + Item("1", "1.0", "Alpha") + Item("50", "", "") +
                                                                  Item("51", "", "") + Item("99", "", "") + Item("52", "", "") +
                                                                  Item("2", "1.0", "Beta") + kTail},
      {"duplicate pids, the second one gone", kHead + Item("5", "2", "Dup") + Item("5", "1", "Gone") + Item("1", "1.0", "Alpha") + kTail},
      {"duplicate pids, the first one gone", kHead + Item("5", "1", "Gone") + Item("5", "2", "Dup") + Item("1", "1.0", "Alpha") + kTail},
      {"both manifests, and names that are no folder",
       kHead + Item("3", "1", "Both") + Item("4", "1", "..") + Item("6", "1", "a/b") + Item("1", "1.0", "Alpha") + kTail},
      {"a second container", kHead + Item("1", "1.0", "Alpha") + "    </plugin>\r\n    <plugin>\r\n" + Item("50", "", "") + Item("2", "1.0", "Beta") +
                                 Item("9", "1", "Gone") + kTail},
      {"nothing catalogued", kHead + kTail},
  };
  for (const auto& c : cases) {
    for (const bool login : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (login ? ", login" : ", logoff"));
      // Two identical trees are built, so the walk and the pass start from the same bytes and the
      // same folders.
      Tree walked(c.catalogue, reference, folders), passed(c.catalogue, reference, folders);
      // Either walk fails when a manifest cannot be renamed.
      auto ended = [](const std::function<void()>& walk) {
        // Only ManifestRenameError counts as the walk ending. Any other exception leaves the
        // lambda and fails the test.
        try {
          walk();
          return false;
        } catch (const ManifestRenameError&) {
          return true;
        }
      };
      const bool walkEnded = ended([&] { StepByStep(walked.installation.Install(), login); });
      const bool passEnded = ended([&] {
        if (login)
          LoginToChangePlugName(passed.installation.Install());
        else
          LogofToChangePlugName(passed.installation.Install());
      });
      // The pass must fail exactly when the walk fails, leave the same catalogue bytes and leave
      // the same set of files under AddOns.
      EXPECT_EQ(passEnded, walkEnded);
      EXPECT_EQ(passed.installation.ReadFile("update_info.xml"), walked.installation.ReadFile("update_info.xml"));
      EXPECT_EQ(Manifests(passed.addOns), Manifests(walked.addOns));
    }
  }
}

}  // namespace
}  // namespace wendrake
