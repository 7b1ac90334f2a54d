/*
 * Tests PluginCatalog, which keeps the add-on list in update_info.xml beside the program folder,
 * against hand-written catalogue bytes. Tests write the file, call the operations with UTF-16 page
 * values, and check the answers and the exact bytes saved. FileState pairs those bytes with the
 * inode, so a no-change check also proves there was no save. GetExistPlugin compares the items
 * with the add-on folders found through PluginPath in the settings, drops items whose folder is
 * gone, and answers "0" when none remain. AddPlugin, RemovePlugin and SetLocalPluginVer answer 1
 * after a save and 0 when nothing is saved.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "addons/CatalogDocument.h"
#include "addons/PluginCatalog.h"
#include "addons/AddOnSwitching.h"
#include "core/Text.h"
#include "support/TempInstallation.h"
#include "support/WithoutFileOverride.h"

namespace wendrake {
namespace {

namespace fs = std::filesystem;
using List = std::vector<std::u16string>;

// kSeed is an empty catalogue with a self-closing plugin element. kHead and kTail are the same
// document opened up, so kHead + items + kTail is what a save writes, with CRLF line ends and
// eight spaces before each item.
const std::string kSeed = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<Wendrake>\r\n    <plugin />\r\n</Wendrake>\r\n";
const std::string kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<Wendrake>\r\n    <plugin>\r\n";
const std::string kTail = "    </plugin>\r\n</Wendrake>\r\n";
const std::string kAlpha = "        <item pid=\"1\" ver=\"1.0\" PlugName=\"Alpha\" />\r\n";
const std::string kBeta = "        <item pid=\"2\" ver=\"2.0\" PlugName=\"Beta\" />\r\n";
const std::string kGamma = "        <item pid=\"3\" ver=\"3.0\" PlugName=\"Gamma\" />\r\n";
// Three items whose PlugName values are also the add-on folder names the tests create.
const std::string kThree = kHead + kAlpha + kBeta + kGamma + kTail;

// The bytes and the inode: a save replaces the file by renaming, so an unchanged
// inode means the file was not written.
struct FileState {
  std::optional<std::string> bytes;
  // A missing file gives no bytes and inode 0, which is what State returns when stat fails.
  ino_t inode = 0;
  bool operator==(const FileState&) const = default;
};

class PluginCatalogTest : public ::testing::Test {
 protected:
  fs::path CatalogFile() const { return tree.Install().CatalogPath(); }
  void WriteCatalog(std::string_view bytes) const { tree.WriteFile("update_info.xml", bytes); }
  std::string Catalog() const { return tree.ReadFile("update_info.xml"); }
  // Comparing whole states detects both a change of bytes and a save of identical bytes, since a
  // save gives a new inode.
  FileState State() const {
    struct stat info {};
    if (::stat(CatalogFile().c_str(), &info) != 0) return {};
    return {Catalog(), info.st_ino};
  }
  fs::path MakeAddOns(const std::vector<std::string>& folders) const {
    // The add-on folder is made even for an empty list, so the game folder is known and items can
    // be judged gone.
    const fs::path game = tree.MakeGameFolder();
    fs::create_directories(game / "Interface" / "AddOns");
    for (const auto& folder : folders) fs::create_directories(game / "Interface" / "AddOns" / folder);
    return game;
  }

  // What every operation answers for a catalogue it cannot load.
  void ExpectEveryOperationRefused() const {
    // Every operation answers 0 here, ComparePluginVer included, while GetExistPlugin answers the
    // single string "0" used for an empty list.
    EXPECT_EQ(catalog.GetPluginCount(), 0);
    EXPECT_EQ(catalog.GetExistPlugin(), List{u"0"});
    EXPECT_EQ(catalog.IsExistPlugin(u"1"), 0);
    EXPECT_EQ(catalog.AddPlugin(u"1", u"1.0", u"Alpha"), 0);
    EXPECT_EQ(catalog.RemovePlugin(u"1"), 0);
    EXPECT_EQ(catalog.SetLocalPluginVer(u"1", u"2.0"), 0);
    EXPECT_EQ(catalog.ComparePluginVer(u"1", u"2.0"), 0);
  }

  testing::TempInstallation tree;
  // catalog is declared after tree, so it is built from an installation that already exists.
  PluginCatalog catalog{tree.Install()};
};

TEST_F(PluginCatalogTest, CataloguePathIsBesideTheProgramFolder) { EXPECT_EQ(catalog.CatalogPath(), tree.Root() / "update_info.xml"); }

TEST_F(PluginCatalogTest, EmptyCatalogue) {
  WriteCatalog(kSeed);
  MakeAddOns({});
  const FileState before = State();
  EXPECT_EQ(catalog.GetPluginCount(), 0);
  EXPECT_EQ(catalog.GetExistPlugin(), List{u"0"});
  EXPECT_EQ(catalog.IsExistPlugin(u"1719"), 0);
  // Removing an unknown pid writes nothing, as the unchanged inode shows.
  EXPECT_EQ(catalog.RemovePlugin(u"1719"), 0);
  EXPECT_EQ(State(), before);
}

TEST_F(PluginCatalogTest, UnloadableCatalogueAnswersZeroAndIsNeverWritten) {
  // The contents are: missing, empty, unclosed, declaration only, and a lone three-byte prefix
  // with no element.
  const std::optional<std::string> contents[] = {std::nullopt, "", "<Wendrake><plugin>", "<?xml version=\"1.0\"?>\r\n", "\xEF\xBB\xBF"};
  for (const auto& content : contents) {
    SCOPED_TRACE(content.value_or("(missing)"));
    fs::remove(CatalogFile());
    if (content) WriteCatalog(*content);
    MakeAddOns({"Alpha"});
    const FileState before = State();

    ExpectEveryOperationRefused();
    EXPECT_EQ(State(), before);
    // None of the calls may create a missing catalogue.
    EXPECT_EQ(fs::exists(CatalogFile()), content.has_value());
  }
}

// A folder, a FIFO or a device where the catalogue belongs is refused as an
// unreadable catalogue: no exception, no hang.
TEST_F(PluginCatalogTest, ANonFileInTheCataloguesPlaceIsRefused) {
  // /dev/zero never ends when read, and a FIFO with no writer blocks an ordinary open for reading.
  const std::function<void(const fs::path&)> makers[] = {
      [](const fs::path& file) { fs::create_directory(file); },
      [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
      [](const fs::path& file) { fs::create_symlink("/dev/zero", file); },
  };
  MakeAddOns({"Alpha"});
  for (const auto& make : makers) {
    // remove_all, because the previous round may have left a folder at this path.
    fs::remove_all(CatalogFile());
    make(CatalogFile());
    ExpectEveryOperationRefused();
    // symlink_status looks at the path itself rather than a link target, so this fails if a save
    // put a regular file in its place.
    EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(CatalogFile()))) << "replaced by a file";
  }
}

// A name that is no single folder name names no add-on: never listed as there,
// and dropped as gone, whatever is at the place it would reach.
TEST_F(PluginCatalogTest, GetExistPluginListsNoItemWhoseNameIsNoFolderName) {
  // The eight bad names get pids 1 to 8. Only pid 100, Alpha, names an existing folder.
  std::string items;
  int pid = 1;
  for (const char* name : {"", ".", "..", "../../..", "Alpha/..", "Alpha/RiftAddon.toc", "C:\\x", "\\"})
    items += "        <item pid=\"" + std::to_string(pid++) + "\" ver=\"1.0\" PlugName=\"" + name + "\" />\r\n";
  const std::string alpha = "        <item pid=\"100\" ver=\"1.0\" PlugName=\"Alpha\" />\r\n";
  WriteCatalog(kHead + items + alpha + kTail);
  MakeAddOns({"Alpha"});
  EXPECT_EQ(catalog.GetExistPlugin(), List{u"100_1.0"});
  // The save keeps only Alpha's line, so every bad-name item was dropped.
  EXPECT_EQ(Catalog(), kHead + alpha + kTail);
}

// Of two items of one pid, the one whose add-on is gone is the one dropped.
TEST_F(PluginCatalogTest, GetExistPluginDropsTheItemWhoseFolderIsGoneAmongDuplicates) {
  // Both orders run, so the dropped item is chosen by its missing folder and not by its place in
  // the file.
  for (const bool goneFirst : {true, false}) {
    SCOPED_TRACE(goneFirst ? "gone first" : "gone second");
    const std::string gone = "        <item pid=\"7\" ver=\"1.0\" PlugName=\"Gone\" />\r\n";
    const std::string there = "        <item pid=\"7\" ver=\"2.0\" PlugName=\"There\" />\r\n";
    WriteCatalog(kHead + (goneFirst ? gone + there : there + gone) + kTail);
    MakeAddOns({"There"});
    EXPECT_EQ(catalog.GetExistPlugin(), List{u"7_2.0"});
    EXPECT_EQ(Catalog(), kHead + there + kTail);
  }
}

TEST_F(PluginCatalogTest, AddPluginAppendsAnItemInTheCatalogueLayout) {
  WriteCatalog(kSeed);
  MakeAddOns({"Alpha"});
  // Adding to the seed turns <plugin /> into an open element holding the new item line.
  EXPECT_EQ(catalog.AddPlugin(u"1719", u"1.0", u"Alpha"), 1);
  EXPECT_EQ(Catalog(), kHead + "        <item pid=\"1719\" ver=\"1.0\" PlugName=\"Alpha\" />\r\n" + kTail);
  EXPECT_EQ(catalog.IsExistPlugin(u"1719"), 1);
  EXPECT_EQ(catalog.GetExistPlugin(), List{u"1719_1.0"});
}

TEST_F(PluginCatalogTest, AddPluginNeverDuplicatesAPid) {
  WriteCatalog(kThree);
  const FileState before = State();
  // pid 2 is already listed, and the unchanged inode shows the refusal did not save.
  EXPECT_EQ(catalog.AddPlugin(u"2", u"9.9", u"Other"), 0);
  EXPECT_EQ(State(), before);
}

TEST_F(PluginCatalogTest, AddPluginWithoutContainerWritesNothing) {
  // A root without a plugin element leaves nowhere to add an item.
  WriteCatalog("<?xml version=\"1.0\" ?>\r\n<Wendrake />\r\n");
  const FileState before = State();
  EXPECT_EQ(catalog.AddPlugin(u"1", u"1.0", u"Alpha"), 0);
  EXPECT_EQ(State(), before);
}

TEST_F(PluginCatalogTest, PageValuesAreStoredWholeAsUtf8) {
  WriteCatalog(kSeed);
  const std::u16string version = u"1.0-beta-build-20240101-\u7248";
  const std::u16string folder = u"\u00C4lpha \"Deluxe\" & more";
  // The folder name holds a double quote, so it is written in single quotes with &quot; and &amp;
  // escapes. The long version goes in whole as UTF-8. Afterwards the same version compares equal,
  // and a folder with that name in UTF-8 is found.
  ASSERT_EQ(catalog.AddPlugin(u"1719", version, folder), 1);
  EXPECT_EQ(Catalog(), kHead +
                           "        <item pid=\"1719\" ver=\"1.0-beta-build-20240101-\xE7\x89\x88\" "
                           "PlugName='\xC3\x84lpha &quot;Deluxe&quot; &amp; more' />\r\n" +
                           kTail);
  EXPECT_EQ(catalog.ComparePluginVer(u"1719", version), 0);
  fs::create_directories(tree.MakeGameFolder() / "Interface" / "AddOns" / "\xC3\x84lpha \"Deluxe\" & more");
  EXPECT_EQ(catalog.GetExistPlugin(), List{u"1719_" + version});
}

TEST_F(PluginCatalogTest, RemovePlugin) {
  WriteCatalog(kThree);
  const FileState before = State();
  // An unknown pid gives 0 and no save.
  EXPECT_EQ(catalog.RemovePlugin(u"9"), 0);
  EXPECT_EQ(State(), before);

  EXPECT_EQ(catalog.RemovePlugin(u"2"), 1);
  // The other lines stay byte for byte.
  EXPECT_EQ(Catalog(), kHead + kAlpha + kGamma + kTail);
  EXPECT_EQ(catalog.IsExistPlugin(u"2"), 0);
}

TEST_F(PluginCatalogTest, SetLocalPluginVerReplacesOnlyTheVersionInPlace) {
  // ver comes before pid in this item, and the save must keep that order and every other byte.
  WriteCatalog(kHead + "        <item ver=\"1.0\" pid=\"1\" PlugName=\"Alpha\" />\r\n" + kBeta + kTail);
  EXPECT_EQ(catalog.SetLocalPluginVer(u"1", u"1.1"), 1);
  EXPECT_EQ(Catalog(), kHead + "        <item ver=\"1.1\" pid=\"1\" PlugName=\"Alpha\" />\r\n" + kBeta + kTail);
}

// The release number a feed gave the installed version stays with the item; any
// other version set (by hand, a restore) drops it, so an update is judged by version.
TEST_F(PluginCatalogTest, TheItemKeepsTheSeqAFeedOfferedForExactlyItsVersion) {
  // update.xml holds feed offers in the catalogue layout; pid 1 is offered at 1.1 with seq 7, and
  // pid 2 with no seq.
  tree.WriteFile("update.xml", kHead + "        <item pid=\"1\" ver=\"1.1\" PlugName=\"Alpha\" seq=\"7\" feed=\"file:///f/\" />\r\n" +
                                   "        <item pid=\"2\" ver=\"2.0\" PlugName=\"Beta\" />\r\n" + kTail);
  WriteCatalog(kHead + kAlpha + kTail);
  // The saved catalogue is parsed again each time to read the item's seq.
  const auto seqOf = [&](std::string_view pid) { return CatalogDocument::Parse(Catalog())->VersionedAttributeOf(pid, "seq"); };

  // The steps build on each other. Setting 1.1 matches the offer and takes seq 7, 1.2-local
  // matches nothing and loses it, and adding pid 1 again at 1.1 takes 7 back.
  EXPECT_EQ(catalog.SetLocalPluginVer(u"1", u"1.1"), 1);
  EXPECT_EQ(seqOf("1"), "7");
  EXPECT_EQ(catalog.SetLocalPluginVer(u"1", u"1.2-local"), 1);
  EXPECT_EQ(seqOf("1"), std::nullopt);
  EXPECT_EQ(catalog.RemovePlugin(u"1"), 1);
  EXPECT_EQ(catalog.AddPlugin(u"1", u"1.1", u"Alpha"), 1);
  EXPECT_EQ(seqOf("1"), "7");
  EXPECT_EQ(catalog.AddPlugin(u"2", u"2.0", u"Beta"), 1);
  EXPECT_EQ(seqOf("2"), std::nullopt) << "an offer without a seq gives none";
}

TEST_F(PluginCatalogTest, SetLocalPluginVerWithoutTargetWritesNothing) {
  WriteCatalog(kHead + "        <item pid=\"1\" PlugName=\"Alpha\" />\r\n" + kTail);
  const FileState before = State();
  EXPECT_EQ(catalog.SetLocalPluginVer(u"1", u"1.1"), 0);  // no ver attribute
  EXPECT_EQ(catalog.SetLocalPluginVer(u"2", u"1.1"), 0);  // not listed
  EXPECT_EQ(State(), before);
}

TEST_F(PluginCatalogTest, ComparePluginVerComparesPlainBytes) {
  // Trace: stored 1.9 against given 1.10 differs at the third byte, '9' against '1', so the given
  // value sorts lower and the answer is -1. 1.9.1 extends 1.9 and sorts higher, giving 1. An
  // unlisted pid answers 0 whatever is given.
  WriteCatalog(kHead + "        <item pid=\"1\" ver=\"1.9\" PlugName=\"Alpha\" />\r\n" + kTail);
  const FileState before = State();
  const struct {
    std::u16string pid;
    std::u16string given;
    int expected;
  } cases[] = {
      {u"1", u"1.9", 0}, {u"1", u"1.10", -1}, {u"1", u"2.0", 1},    {u"1", u"1.9.1", 1},
      {u"1", u"1", -1},  {u"1", u"", -1},     {u"1", u"\u00E9", 1},  // bytes above 0x7F sort last
      {u"9", u"2.0", 0}, {u"9", u"0.1", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(catalog.ComparePluginVer(c.pid, c.given), c.expected) << ToUtf8(c.given);
  EXPECT_EQ(State(), before);
}

struct ExistCase {
  const char* name;
  std::vector<std::string> presentFolders;
  List expected;
  // When set, these are the exact bytes after dropping; when unset, the state, inode included,
  // must not change.
  std::optional<std::string> fileAfter;  // nothing: not written
};
// gtest calls PrintTo to name a case in its output instead of dumping its bytes.
void PrintTo(const ExistCase& c, std::ostream* out) { *out << c.name; }

class GetExistPluginPass : public PluginCatalogTest, public ::testing::WithParamInterface<ExistCase> {};

TEST_P(GetExistPluginPass, ListsPresentItemsAndDropsTheOthers) {
  WriteCatalog(kThree);
  MakeAddOns(GetParam().presentFolders);
  const FileState before = State();
  EXPECT_EQ(catalog.GetExistPlugin(), GetParam().expected);
  if (GetParam().fileAfter) {
    EXPECT_EQ(Catalog(), *GetParam().fileAfter);
  } else {
    EXPECT_EQ(State(), before);
  }
}

// AllMissing shows that dropping every item saves the seed layout. SimilarNameIsNotTheFolder shows
// that a folder Beta2 does not count as Beta.
const ExistCase kExistCases[] = {
    {"AllPresent", {"Alpha", "Beta", "Gamma"}, {u"1_1.0", u"2_2.0", u"3_3.0"}, std::nullopt},
    {"SecondMissing", {"Alpha", "Gamma"}, {u"1_1.0", u"3_3.0"}, kHead + kAlpha + kGamma + kTail},
    {"FirstTwoMissing", {"Gamma"}, {u"3_3.0"}, kHead + kGamma + kTail},
    {"LastTwoMissing", {"Alpha"}, {u"1_1.0"}, kHead + kAlpha + kTail},
    {"AllMissing", {}, {u"0"}, kSeed},
    {"FoundWithoutRegardToCase", {"alpha", "BETA", "gAmMa"}, {u"1_1.0", u"2_2.0", u"3_3.0"}, std::nullopt},
    {"SimilarNameIsNotTheFolder", {"Alpha", "Beta2", "Gamma"}, {u"1_1.0", u"3_3.0"}, kHead + kAlpha + kGamma + kTail},
};

// The generated test names come from each case's name, which gtest accepts only as letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, GetExistPluginPass, ::testing::ValuesIn(kExistCases), [](const auto& info) { return std::string(info.param.name); });

TEST_F(PluginCatalogTest, GetExistPluginFindsFoldersWithoutRegardToCaseOnEveryLevel) {
  WriteCatalog(kHead + kAlpha + kBeta + kTail);
  const fs::path game = tree.MakeGameFolder();
  // Every level is lowercase here, interface and addons included.
  fs::create_directories(game / "interface" / "addons" / "alpha");
  // A file of the add-on's name counts as found as well.
  tree.WriteFile(fs::relative(game / "interface" / "addons" / "BETA", tree.Root()), "");
  const FileState before = State();
  EXPECT_EQ(catalog.GetExistPlugin(), (List{u"1_1.0", u"2_2.0"}));
  EXPECT_EQ(State(), before);
}

TEST_F(PluginCatalogTest, GetExistPluginSkipsIncompleteItemsWithoutDroppingThem) {
  // Items lacking ver, PlugName or pid are neither listed nor dropped. Delta is complete but has
  // no folder, so it is dropped, while Echo is listed.
  const std::string incomplete =
      "        <item pid=\"1\" PlugName=\"Alpha\" />\r\n"
      "        <item pid=\"2\" ver=\"2.0\" />\r\n"
      "        <item ver=\"3.0\" PlugName=\"Gamma\" />\r\n";
  const std::string delta = "        <item pid=\"4\" ver=\"4.0\" PlugName=\"Delta\" />\r\n";
  const std::string echo = "        <item pid=\"5\" ver=\"5.0\" PlugName=\"Echo\" />\r\n";
  WriteCatalog(kHead + incomplete + delta + echo + kTail);
  MakeAddOns({"Echo"});
  EXPECT_EQ(catalog.GetExistPlugin(), List{u"5_5.0"});
  EXPECT_EQ(Catalog(), kHead + incomplete + echo + kTail);
}

// An unplugged game drive or a moved game must not empty the catalogue: its add-ons
// are on disk again when the drive is back.
TEST_F(PluginCatalogTest, GetExistPluginWithoutGameFolderDropsNothing) {
  const std::string root = tree.Root().string();
  tree.WriteFile("a-file", "");
  fs::create_directories(tree.Root() / "bare-game");
  // Each hive leaves the add-on folder unknown: no value, an empty value, a path that does not
  // exist, a file, and a game folder without Interface/AddOns.
  const std::vector<std::vector<std::pair<std::string, std::string>>> hives = {
      {},  // no PluginPath value
      {{"PluginPath", ""}},  // empty value
      {{"PluginPath", root + "/unplugged/Rift/"}},
      {{"PluginPath", root + "/a-file"}},
      {{"PluginPath", root + "/bare-game/"}},  // no add-on folder at all
  };
  for (const auto& hive : hives) {
    SCOPED_TRACE(hive.empty() ? "no value" : hive[0].second);
    WriteCatalog(kThree);
    tree.WriteHive(hive);
    const FileState before = State();
    EXPECT_EQ(catalog.GetExistPlugin(), (List{u"1_1.0", u"2_2.0", u"3_3.0"}));
    // Switching at login and logoff must not write the catalogue either.
    LoginToChangePlugName(tree.Install());
    LogofToChangePlugName(tree.Install());
    EXPECT_EQ(State(), before);
  }
  // With no settings file at all, the answer is the same.
  fs::remove(tree.Install().HivePath());
  const FileState before = State();
  EXPECT_EQ(catalog.GetExistPlugin(), (List{u"1_1.0", u"2_2.0", u"3_3.0"}));
  EXPECT_EQ(State(), before);
}

TEST_F(PluginCatalogTest, GetExistPluginHasNoPathLengthLimit) {
  fs::path game = tree.Root();
  // Four 70-character levels put the add-on path over 300 characters; the assert below guards that
  // premise.
  for (int i = 0; i < 4; ++i) game /= std::string(70, static_cast<char>('a' + i));
  fs::create_directories(game / "Interface" / "AddOns" / "Alpha");
  ASSERT_GT((game / "Interface" / "AddOns" / "Alpha").string().size(), 300u);
  tree.WriteHive({{"PluginPath", game.string() + "/"}});
  WriteCatalog(kHead + kAlpha + kBeta + kTail);
  // Beta has no folder and is dropped even at this depth.
  EXPECT_EQ(catalog.GetExistPlugin(), List{u"1_1.0"});
  EXPECT_EQ(Catalog(), kHead + kAlpha + kTail);
}

TEST_F(PluginCatalogTest, IsGoneOnlyWhenTheGameFolderSaysSo) {
  MakeAddOns({"Alpha"});
  EXPECT_FALSE(catalog.IsGone(u"Alpha"));
  EXPECT_FALSE(catalog.IsGone(u"alpha"));  // Wine's names do not keep case
  EXPECT_TRUE(catalog.IsGone(u"Beta"));
  // The rewritten settings have no PluginPath, so Beta no longer counts as gone.
  tree.WriteHive({});
  EXPECT_FALSE(catalog.IsGone(u"Beta")) << "without a game folder nothing is known to be gone";
}

enum class Protection { ReadOnlyFile, ReadOnlyFolder };

struct FailedSaveCase {
  const char* name;
  Protection protection;
};
void PrintTo(const FailedSaveCase& c, std::ostream* out) { *out << c.name; }

class FailedSave : public PluginCatalogTest, public ::testing::WithParamInterface<FailedSaveCase> {
 protected:
  void Protect() const {
    const fs::path target = GetParam().protection == Protection::ReadOnlyFile ? CatalogFile() : tree.Root();
    // Leaves read and execute bits only. On the file this blocks writing it; on the installation
    // root it blocks creating and renaming entries, which a save by renaming needs.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::others_read);
  }
};

TEST_P(FailedSave, ChangingOperationsReportFailureAndLeaveTheFile) {
  // The operations take a const catalogue and run one after another on the same file; since none
  // may save, each still sees kThree.
  const std::vector<std::pair<const char*, std::function<std::int32_t(const PluginCatalog&)>>> operations = {
      {"AddPlugin", [](const PluginCatalog& c) { return c.AddPlugin(u"4", u"4.0", u"Delta"); }},
      {"RemovePlugin", [](const PluginCatalog& c) { return c.RemovePlugin(u"2"); }},
      {"SetLocalPluginVer", [](const PluginCatalog& c) { return c.SetLocalPluginVer(u"2", u"2.1"); }},
  };
  WriteCatalog(kThree);
  Protect();
  const FileState before = State();
  // The guard is held for the whole loop, so every operation runs under it.
  const testing::WithoutFileOverride asAnOrdinaryUser;
  for (const auto& [name, operation] : operations) {
    EXPECT_EQ(operation(catalog), 0) << name;
    EXPECT_EQ(State(), before) << name;
  }
}

// Beta has no folder but cannot be dropped from the protected file. The list must still leave it
// out rather than refuse the call.
TEST_P(FailedSave, GetExistPluginStillListsWhatIsPresent) {
  WriteCatalog(kThree);
  MakeAddOns({"Alpha", "Gamma"});
  Protect();
  const FileState before = State();
  const testing::WithoutFileOverride asAnOrdinaryUser;
  EXPECT_EQ(catalog.GetExistPlugin(), (List{u"1_1.0", u"3_3.0"}));
  EXPECT_EQ(State(), before);
}

const FailedSaveCase kFailedSaveCases[] = {
    {"ReadOnlyFile", Protection::ReadOnlyFile},
    {"ReadOnlyFolder", Protection::ReadOnlyFolder},
};

INSTANTIATE_TEST_SUITE_P(Cases, FailedSave, ::testing::ValuesIn(kFailedSaveCases), [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wendrake
