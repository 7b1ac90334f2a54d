/*
 * Drives UnzipPlugin against a throwaway installation. Tests write a zip into the installation's
 * Temp folder and call the plugin through a HandlerHost, which records refreshes, page calls and
 * message boxes as event strings. They then compare the add-on folder tree, file contents and
 * recorded events. Tree turns a folder into a set of relative path lines so whole layouts compare
 * at once, while Damage and DeclareSize patch written archives so they fail checks. The
 * expectations pin down that a package installs whole or changes nothing, that nothing outside the
 * add-on folder is written, and that each failure has its own result and message.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "addons/PackageInstallation.h"
#include "commands/AccountCommands.h"
#include "platform/AtomicFile.h"
#include "support/HandlerHost.h"
#include "support/TempInstallation.h"
#include "support/WithoutFileOverride.h"
#include "support/ZipBuilder.h"

namespace wendrake {
namespace {

namespace fs = std::filesystem;
using testing::ZipEntrySpec;

// Every path below `folder`, links not followed: folders end with "/", links with " -> target".
std::set<std::string> Tree(const fs::path& folder, const std::vector<fs::path>& except = {}) {
  // The error_code overloads make a missing or unreadable folder yield an empty set instead of
  // throwing; the checks on a folder that was never made rely on this.
  std::set<std::string> paths;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error); it != fs::recursive_directory_iterator(); it.increment(error)) {
    // An excluded path is left out itself, and disable_recursion_pending keeps the walk from
    // entering it.
    if (std::ranges::find(except, it->path()) != except.end()) {
      it.disable_recursion_pending();
      continue;
    }
    std::string line = it->path().lexically_relative(folder).string();
    // The link test must come first, because is_directory follows links and would list a link to a
    // folder as a plain folder; the iterator does not walk into such links either.
    if (it->is_symlink())
      line += " -> " + fs::read_symlink(it->path()).string();
    else if (it->is_directory())
      line += "/";
    paths.insert(line);
  }
  return paths;
}

// Flips one byte of the first place `marker` appears in the archive.
void Damage(const fs::path& archive, const std::string& marker, size_t offset = 0) {
  // Only the lowest bit changes, which is enough to fail a checksum or a parse. The marker must
  // occur in the archive; for a stored entry its content text is a usable marker.
  std::string bytes = *ReadWholeFile(archive);
  bytes[bytes.find(marker) + offset] ^= 1;
  ASSERT_TRUE(ReplaceFileContent(archive, bytes));
}

// Sets the uncompressed size every directory record declares.
void DeclareSize(const fs::path& archive, std::uint32_t size) {
  std::string bytes = *ReadWholeFile(archive);
  // Each central directory record starts with this signature, and in the ZIP format its
  // uncompressed size is the four little-endian bytes at offset 24. The search resumes four bytes
  // on so the same record is not found twice.
  for (size_t at = bytes.find("PK\x01\x02"); at != std::string::npos; at = bytes.find("PK\x01\x02", at + 4))
    for (int i = 0; i < 4; ++i) bytes[at + 24 + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
  ASSERT_TRUE(ReplaceFileContent(archive, bytes));
}

// tree is declared before host because members are built in declaration order and host is built
// from tree.Install(). game is set only in SetUp, after the game folder exists.
class UnzipPluginTest : public ::testing::Test {
 protected:
  void SetUp() override { game = tree.MakeGameFolder(); }

  // Packages land in the installation's Temp folder, where Unzip finds them by the name without
  // ".zip". Writing a name again replaces the earlier archive.
  fs::path Package(const std::string& name, const std::vector<ZipEntrySpec>& entries) const {
    const fs::path archive = tree.Root() / "Temp" / (name + ".zip");
    testing::WriteZip(archive, entries);
    return archive;
  }
  // The first argument comes back in the page call, as in UnzipFinished(tag-7,alpha). Tests expect
  // 1 once the add-on is installed and a negative number otherwise.
  int Unzip(std::u16string_view tag, std::u16string_view name) { return UnzipPlugin(host.View(), tag, name); }
  fs::path AddOns() const { return game / "Interface" / "AddOns"; }

  testing::TempInstallation tree;
  fs::path game;
  testing::HandlerHost host{tree.Install()};
};

TEST_F(UnzipPluginTest, InstallsThePackageAndTellsThePageBeforeDeletingIt) {
  const fs::path archive = Package("alpha", {
                                                ZipEntrySpec::Folder("Alpha/"),
                                                ZipEntrySpec::Folder("Alpha/Media/"),
                                                ZipEntrySpec::File("Alpha/RiftAddon.toc", "## Title: Alpha"),
                                                ZipEntrySpec::File("Alpha/Media/icon.tga", "TGA"),
                                            });
  bool archiveThereDuringCall = false;
  // duringPageCall runs while the page function is being called, so it records whether the archive
  // still exists at that moment, before it is deleted.
  host.duringPageCall = [&] { archiveThereDuringCall = fs::exists(archive); };
  EXPECT_EQ(Unzip(u"tag-7", u"alpha"), 1);
  // The refresh comes before the page is told, and the page call records the tag, the name and ok.
  EXPECT_EQ(host.Events(), (std::vector<std::string>{"refresh", "page UnzipFinished(tag-7,alpha) ok"}));
  EXPECT_TRUE(archiveThereDuringCall);
  EXPECT_FALSE(fs::exists(archive));
  EXPECT_EQ(Tree(AddOns()), (std::set<std::string>{"Alpha/", "Alpha/Media/", "Alpha/RiftAddon.toc", "Alpha/Media/icon.tga"}));
  EXPECT_EQ(ReadWholeFile(AddOns() / "Alpha" / "RiftAddon.toc"), "## Title: Alpha");
  EXPECT_EQ(ReadWholeFile(AddOns() / "Alpha" / "Media" / "icon.tga"), "TGA");
}

TEST_F(UnzipPluginTest, LaysOutFoldersWhateverTheArchiveListsOrOmits) {
  struct Case {
    std::string what;
    std::vector<ZipEntrySpec> entries;
    std::set<std::string> tree;
  };
  // Whatever the archive lists, the installed tree comes out the same. Missing parent folders are
  // made, backslashes separate parts, and empty and dot parts vanish. Names differing only in case
  // share the first spelling met: Alpha, ALPHA and alpha all land in Alpha, and MEDIA in Media.
  const Case cases[] = {
      {"a folder listed after its subfolder",
       {ZipEntrySpec::Folder("Alpha/Media/Sounds/"), ZipEntrySpec::Folder("Alpha/Media/"), ZipEntrySpec::Folder("Alpha/")},
       {"Alpha/", "Alpha/Media/", "Alpha/Media/Sounds/"}},
      {"no folder entries at all",
       {ZipEntrySpec::File("Alpha/RiftAddon.toc", "toc"), ZipEntrySpec::File("Alpha/Media/Deep/icon.tga", "tga")},
       {"Alpha/", "Alpha/RiftAddon.toc", "Alpha/Media/", "Alpha/Media/Deep/", "Alpha/Media/Deep/icon.tga"}},
      {"backslash separators and Unix folder modes",
       {ZipEntrySpec::UnixFolder("Alpha\\Media\\"), ZipEntrySpec::File("Alpha\\Media\\icon.tga", "tga")},
       {"Alpha/", "Alpha/Media/", "Alpha/Media/icon.tga"}},
      {"empty and dot parts", {ZipEntrySpec::File("./Alpha//x.lua", "x")}, {"Alpha/", "Alpha/x.lua"}},
      {"an empty folder", {ZipEntrySpec::Folder("Empty/")}, {"Empty/"}},
      {"names in the Chinese Windows code page", {ZipEntrySpec::File("\xB2\xE5\xBC\xFE\\a.lua", "a")}, {"\u63D2\u4EF6/", "\u63D2\u4EF6/a.lua"}},
      {"one folder spelled several ways",
       {ZipEntrySpec::File("Alpha/a.lua", "a"), ZipEntrySpec::File("ALPHA/Media/b.lua", "b"), ZipEntrySpec::File("alpha/MEDIA/c.lua", "c")},
       {"Alpha/", "Alpha/a.lua", "Alpha/Media/", "Alpha/Media/b.lua", "Alpha/Media/c.lua"}},
  };
  for (const Case& c : cases) {
    // Each case starts from no add-on folder. It reuses the package name p, so its archive
    // replaces the one before.
    fs::remove_all(AddOns());
    Package("p", c.entries);
    EXPECT_EQ(Unzip(u"t", u"p"), 1) << c.what;
    EXPECT_EQ(Tree(AddOns()), c.tree) << c.what;
  }
}

// Four hundred stored files of 64 KiB each, spread over four Part folders, are installed first
// with one damaged and then intact. The damaged run must leave nothing in the add-on folder; the
// intact run must leave every byte in place.
TEST_F(UnzipPluginTest, APackageLargeEnoughForEveryCoreInstallsWholeOrNotAtAll) {
  // Enough to inflate for more than one worker, spread over a few folders.
  std::vector<ZipEntrySpec> entries;
  for (int i = 0; i < 400; ++i) {
    // Each content differs by its letter and trailing number, so it occurs once in the archive and
    // a mixed-up entry would not compare equal.
    std::string content(64 * 1024, static_cast<char>('a' + i % 26));
    content += std::to_string(i);
    // Stored keeps the content uncompressed in the archive bytes, where Damage can find it.
    entries.push_back(ZipEntrySpec::File("Big/Part" + std::to_string(i % 4) + "/f" + std::to_string(i), content).Stored());
  }
  const fs::path archive = Package("big", entries);
  // For i = 333 the letter is 'a' + 333 % 26 = 'a' + 21 = 'v', so the marker is entry 333's own
  // content, and offset 1000 flips a byte inside its data.
  Damage(archive, std::string(64 * 1024, 'a' + 333 % 26) + "333", 1000);
  EXPECT_EQ(Unzip(u"t", u"big"), -2) << "one damaged entry among many";
  // Tree gives an empty set whether or not AddOns was ever created.
  EXPECT_EQ(Tree(AddOns()), std::set<std::string>{});

  // Writing the package again replaces the damaged archive with an intact one.
  Package("big", entries);
  ASSERT_EQ(Unzip(u"t", u"big"), 1);
  // entry.name is a path relative to the add-on folder, so it also locates the installed file.
  for (const ZipEntrySpec& entry : entries) ASSERT_EQ(ReadWholeFile(AddOns() / entry.name), entry.content) << entry.name;
}

TEST_F(UnzipPluginTest, UsesTheAddOnFoldersAsTheGameSpellsThem) {
  // With a lowercase add-on path already on disk, the install must reuse
  // interface/addons/alpha/media and overwrite riftaddon.toc instead of making an Interface/AddOns
  // tree beside it.
  fs::create_directories(game / "interface" / "addons" / "alpha" / "media");
  tree.WriteFile("game/interface/addons/alpha/riftaddon.toc", "old");
  Package("p", {ZipEntrySpec::Folder("Alpha/Media/"), ZipEntrySpec::File("Alpha/RiftAddon.toc", "new"),
                ZipEntrySpec::File("Alpha/Media/icon.tga", "tga")});
  EXPECT_EQ(Unzip(u"t", u"p"), 1);
  EXPECT_EQ(Tree(game), (std::set<std::string>{"interface/", "interface/addons/", "interface/addons/alpha/", "interface/addons/alpha/media/",
                                               "interface/addons/alpha/riftaddon.toc", "interface/addons/alpha/media/icon.tga"}));
  EXPECT_EQ(ReadWholeFile(game / "interface/addons/alpha/riftaddon.toc"), "new");

  // Only the missing level is made, with the canonical spelling.
  fs::remove_all(game / "interface" / "addons");
  // Only interface is left, so the check path mixes its kept lowercase spelling with the newly
  // made AddOns.
  Package("p", {ZipEntrySpec::File("Beta/x.lua", "x")});
  EXPECT_EQ(Unzip(u"t", u"p"), 1);
  EXPECT_TRUE(fs::is_regular_file(game / "interface" / "AddOns" / "Beta" / "x.lua"));
}

TEST_F(UnzipPluginTest, ReinstallingOverwritesAndKeepsWhatTheNewPackageLacks) {
  // The DOS read-only attribute must show as missing write bits. The stored time, 1500000000
  // seconds after the epoch, must become the file's modification time.
  Package("alpha", {ZipEntrySpec::File("Alpha/RiftAddon.toc", "version 1").DosAttributes(testing::kDosReadOnly).AtUtc(1500000000),
                    ZipEntrySpec::File("Alpha/old.lua", "old")});
  ASSERT_EQ(Unzip(u"t", u"alpha"), 1);
  const fs::path manifest = AddOns() / "Alpha" / "RiftAddon.toc";
  constexpr fs::perms writeBits = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  EXPECT_EQ(fs::status(manifest).permissions() & writeBits, fs::perms::none);
  struct stat written {};
  ASSERT_EQ(::stat(manifest.c_str(), &written), 0);
  EXPECT_EQ(written.st_mtim.tv_sec, 1500000000);

  Package("alpha", {ZipEntrySpec::File("Alpha/RiftAddon.toc", "version 2")});
  {
    // The second install runs under WithoutFileOverride and must still replace the read-only
    // manifest, which ends up with write bits again.
    const testing::WithoutFileOverride asAUser;
    EXPECT_EQ(Unzip(u"t", u"alpha"), 1);
  }
  EXPECT_EQ(ReadWholeFile(manifest), "version 2");
  EXPECT_NE(fs::status(manifest).permissions() & writeBits, fs::perms::none);
  // old.lua is absent from the second package yet kept, so a reinstall deletes nothing.
  EXPECT_EQ(ReadWholeFile(AddOns() / "Alpha" / "old.lua"), "old");
}

// The game reads RiftAddon.toc whatever else lies beside it, and switching stops at
// a folder with both names: an update leaves one manifest, the package's, under the
// name that keeps the add-on switched as it was.
TEST_F(UnzipPluginTest, LeavesOneManifestSwitchedAsTheAddOnWas) {
  using Files = std::map<std::string, std::string>;
  // before is the folder's files ahead of the install, packaged lists the manifests put into the
  // package beside main.lua, and after lists the manifest files expected afterwards.
  struct Case {
    const char* name;
    std::optional<Files> before;  // none: a new add-on
    Files packaged;
    bool loggedIn;
    Files after;
  };
  // Trace of the second case: the folder held RiftAddon.txt and the package brings RiftAddon.toc
  // with 1.2, so the result is RiftAddon.txt holding 1.2, keeping the old name with the package's
  // content. When the package brings both names, the .toc content wins. UserLoggedIn picks the
  // name only for a new add-on or a folder with no manifest: logged in gives RiftAddon.toc, and
  // logged out keeps the package's name.
  const Case cases[] = {
      {"on, package switched off", Files{{"RiftAddon.toc", "1.0"}}, {{"RiftAddon.txt", "1.2"}}, false, {{"RiftAddon.toc", "1.2"}}},
      {"off, package switched on", Files{{"RiftAddon.txt", "1.0"}}, {{"RiftAddon.toc", "1.2"}}, true, {{"RiftAddon.txt", "1.2"}}},
      {"on in another case", Files{{"riftaddon.TOC", "1.0"}}, {{"RiftAddon.txt", "1.2"}}, false, {{"RiftAddon.toc", "1.2"}}},
      {"same name", Files{{"RiftAddon.toc", "1.0"}}, {{"RiftAddon.toc", "1.2"}}, false, {{"RiftAddon.toc", "1.2"}}},
      {"package brings both", Files{{"RiftAddon.txt", "1.0"}}, {{"RiftAddon.txt", "off"}, {"RiftAddon.toc", "on"}}, false, {{"RiftAddon.txt", "on"}}},
      {"package without a manifest", Files{{"RiftAddon.toc", "1.0"}}, {}, false, {{"RiftAddon.toc", "1.0"}}},
      {"both names left by hand", Files{{"RiftAddon.toc", "on"}, {"RiftAddon.txt", "off"}}, {}, false, {{"RiftAddon.toc", "on"}}},
      {"no manifest before or after", Files{}, {}, true, {}},
      {"new, logged out", std::nullopt, {{"RiftAddon.txt", "1.2"}}, false, {{"RiftAddon.txt", "1.2"}}},
      {"new, logged in", std::nullopt, {{"RiftAddon.txt", "1.2"}}, true, {{"RiftAddon.toc", "1.2"}}},
      {"folder without a manifest, logged in", Files{{"x.lua", "old"}}, {{"RiftAddon.txt", "1.2"}}, true, {{"RiftAddon.toc", "1.2"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(AddOns());
    if (c.before) {
      fs::create_directories(AddOns() / "Alpha");
      for (const auto& [name, content] : *c.before) tree.WriteFile(AddOns() / "Alpha" / name, content);
    }
    std::vector<ZipEntrySpec> entries = {ZipEntrySpec::File("Alpha/main.lua", "new")};
    for (const auto& [name, content] : c.packaged) entries.push_back(ZipEntrySpec::File("Alpha/" + name, content));
    Package("alpha", entries);
    // UserLoggedIn is global, so it is set only around the call and reset to false, leaving later
    // cases and tests logged out.
    UserLoggedIn = c.loggedIn;
    EXPECT_EQ(Unzip(u"t", u"alpha"), 1);
    UserLoggedIn = false;
    Files manifests;
    // The three suffixes also catch the riftaddon.TOC spelling, and main.lua is left out so that
    // only manifests are compared.
    for (const auto& entry : fs::directory_iterator(AddOns() / "Alpha"))
      if (const std::string name = entry.path().filename().string(); name.ends_with(".toc") || name.ends_with(".txt") || name.ends_with(".TOC"))
        manifests[name] = *ReadWholeFile(entry.path());
    EXPECT_EQ(manifests, c.after);
  }
}

// Each case must be refused as a whole: result -2, one msgbox 1004, the add-on tree and old
// manifest as before, and the archive unchanged byte for byte.
TEST_F(UnzipPluginTest, APackageThatCannotBeInstalledWholeChangesNothing) {
  const std::string stored = "stored content that will be damaged";
  const std::vector<ZipEntrySpec> good = {ZipEntrySpec::File("Alpha/RiftAddon.toc", "version 2"), ZipEntrySpec::File("Alpha/new.lua", "new"),
                                          ZipEntrySpec::File("Alpha/stored.lua", stored).Stored(), ZipEntrySpec::File("Beta/b.lua", "b"),
                                          ZipEntrySpec::File("Alpha/Media/icon.tga", std::string(10000, 'd'))};
  // with appends to a copy of good, so each bad case also carries every good entry, and none of
  // them may be installed.
  auto with = [&](std::vector<ZipEntrySpec> more) {
    std::vector<ZipEntrySpec> entries = good;
    entries.insert(entries.end(), more.begin(), more.end());
    return entries;
  };
  struct Case {
    std::string what;
    std::vector<ZipEntrySpec> entries;
    std::function<void(const fs::path&)> spoil;  // the archive, once written
  };
  // The last three structural cases meet state built each round: keep.lua is a file, Sub is a
  // folder, and Linked is a link to the installation root.
  const Case cases[] = {
      {"a stored entry whose checksum does not match", good, [&](const fs::path& a) { Damage(a, stored, 3); }},
      {"a deflated entry damaged", good, [&](const fs::path& a) { Damage(a, "Alpha/Media/icon.tga", 25); }},
      {"an encrypted entry", with({ZipEntrySpec::File("Alpha/secret.lua", "secret").Encrypted("pw")}), {}},
      {"a directory record damaged", good,
       [&](const fs::path& a) {
         std::string bytes = *ReadWholeFile(a);
         // The second record is found by searching from four bytes past the first. Setting its
         // fourth byte to 9 breaks that record's signature.
         bytes[bytes.find("PK\x01\x02", bytes.find("PK\x01\x02") + 4) + 3] = 9;
         ASSERT_TRUE(ReplaceFileContent(a, bytes));
       }},
      {"a name that is no text in any encoding", with({ZipEntrySpec::File("Alpha/\xFF\xFF.lua", "x")}), {}},
      {"sizes declared over the limit", good, [&](const fs::path& a) { DeclareSize(a, 0xFFFFFFF0u); }},
      {"a file where the package needs a folder", with({ZipEntrySpec::File("Alpha/keep.lua/inner.lua", "x")}), {}},
      {"a folder where the package has a file", with({ZipEntrySpec::File("Alpha/Sub", "x")}), {}},
      {"a link where the package needs a folder", with({ZipEntrySpec::File("Linked/x.lua", "x")}), {}},
      {"an add-on folder it may not write to", good,
       [&](const fs::path&) {
         // AddOns loses its write bits here, and the install below runs under WithoutFileOverride.
         fs::permissions(AddOns(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write, fs::perm_options::remove);
       }},
  };
  for (const Case& c : cases) {
    // The last case leaves AddOns without write bits, which would stop remove_all from deleting
    // its contents, so owner access is added back first.
    if (fs::exists(AddOns())) fs::permissions(AddOns(), fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(AddOns());
    tree.WriteFile("game/Interface/AddOns/Alpha/RiftAddon.toc", "version 1");
    tree.WriteFile("game/Interface/AddOns/Alpha/keep.lua", "kept");
    tree.WriteFile("game/Interface/AddOns/Alpha/Sub/kept.lua", "kept");
    fs::create_directory_symlink(tree.Root(), AddOns() / "Linked");
    // The snapshot includes the Linked line, so the link must survive as it was.
    const std::set<std::string> before = Tree(AddOns());
    const fs::path archive = Package("p", c.entries);
    if (c.spoil) c.spoil(archive);
    // The archive is read after spoil, so the final check shows the failed install neither deletes
    // nor rewrites the spoiled file.
    const std::string package = *ReadWholeFile(archive);
    // Host events accumulate across rounds, so only those added after this count are compared.
    const size_t eventsBefore = host.Events().size();
    int result;
    {
      const testing::WithoutFileOverride asAUser;
      result = Unzip(u"t", u"p");
    }
    EXPECT_EQ(result, -2) << c.what;
    EXPECT_EQ(std::vector<std::string>(host.Events().begin() + static_cast<long>(eventsBefore), host.Events().end()),
              std::vector<std::string>{"msgbox 1004"})
        << c.what;
    EXPECT_EQ(Tree(AddOns()), before) << c.what;
    EXPECT_EQ(ReadWholeFile(AddOns() / "Alpha" / "RiftAddon.toc"), "version 1") << c.what;
    EXPECT_EQ(ReadWholeFile(archive), package) << c.what << ": the package stays for another try";
  }
}

TEST_F(UnzipPluginTest, NeverWritesOutsideTheAddOnFolder) {
  const fs::path outside = tree.Root() / "outside";
  tree.WriteFile("outside/victim.txt", "untouched");
  struct Case {
    std::string what;
    std::vector<ZipEntrySpec> entries;
    std::function<void()> before;
    std::set<std::string> addOns;  // what the add-on folder holds afterwards
    // Only the cases where the add-on folder is already a link out expect -2. In the others, the
    // hostile entries are left out while ordinary entries in the same package install.
    int result = 1;
  };
  // absolute is a real path below outside, so an entry that kept it would write beside victim.txt.
  const std::string absolute = (outside / "x").string();
  const Case cases[] = {
      {"parent part", {ZipEntrySpec::File("../x", "x"), ZipEntrySpec::Folder("../evil/")}, {}, {}},
      {"parent part inside", {ZipEntrySpec::File("a/../../../x", "x"), ZipEntrySpec::File("a/../b", "b")}, {}, {}},
      {"backslash parent part", {ZipEntrySpec::File("..\\..\\x", "x")}, {}, {}},
      {"absolute name", {ZipEntrySpec::File(absolute, "x"), ZipEntrySpec::Folder(absolute + "-folder/")}, {}, {}},
      {"absolute backslash name", {ZipEntrySpec::File("\\abs\\x", "x")}, {}, {}},
      {"drive letter", {ZipEntrySpec::File("C:\\x", "x"), ZipEntrySpec::File("C:x", "x"), ZipEntrySpec::File("c:/x", "x")}, {}, {}},
      {"link entry", {ZipEntrySpec::Link("Alpha/out", outside.string()), ZipEntrySpec::File("Alpha/ok.lua", "ok")}, {}, {"Alpha/", "Alpha/ok.lua"}},
      {"link entry then a file below its name",
       {ZipEntrySpec::Link("Alpha/out", outside.string()), ZipEntrySpec::File("Alpha/out/victim.txt", "overwritten")},
       {},
       {"Alpha/", "Alpha/out/", "Alpha/out/victim.txt"}},
      {"folder already a link out",
       {ZipEntrySpec::Folder("Alpha/"), ZipEntrySpec::File("Alpha/victim.txt", "overwritten"), ZipEntrySpec::File("Alpha/new.txt", "new")},
       [&] { fs::create_directory_symlink(outside, AddOns() / "Alpha"); },
       {"Alpha -> " + outside.string()},
       -2},
      {"folder already a link out, other case",
       {ZipEntrySpec::File("ALPHA/victim.txt", "overwritten")},
       [&] { fs::create_directory_symlink(outside, AddOns() / "alpha"); },
       {"alpha -> " + outside.string()},
       -2},
      {"file already a link out",
       {ZipEntrySpec::File("Alpha/victim.txt", "replaced")},
       [&] {
         fs::create_directories(AddOns() / "Alpha");
         fs::create_symlink(outside / "victim.txt", AddOns() / "Alpha" / "victim.txt");
       },
       {"Alpha/", "Alpha/victim.txt"}},
  };
  // AddOns is made before the snapshot so the folders leading to it are already in it. AddOns,
  // Temp and Backups are excluded as places the install may change.
  fs::create_directories(AddOns());
  // Backups is where a replaced add-on is kept; nothing else outside the add-on folder may change.
  const fs::path backups = tree.Root() / "Backups";
  const std::set<std::string> before = Tree(tree.Root(), {AddOns(), tree.Root() / "Temp", backups});
  for (const Case& c : cases) {
    fs::remove_all(AddOns());
    fs::create_directories(AddOns());
    if (c.before) c.before();
    Package("p", c.entries);
    EXPECT_EQ(Unzip(u"t", u"p"), c.result) << c.what;
    EXPECT_EQ(Tree(AddOns()), c.addOns) << c.what;
    EXPECT_EQ(Tree(tree.Root(), {AddOns(), tree.Root() / "Temp", backups}), before) << c.what;
    EXPECT_EQ(ReadWholeFile(outside / "victim.txt"), "untouched") << c.what;
  }
  // The backslash absolute name must not have become a path from the filesystem root.
  EXPECT_FALSE(fs::exists("/abs"));
  // The last case ran last. Its link must have been replaced by a file holding the package's text,
  // while victim.txt outside stayed untouched.
  EXPECT_EQ(ReadWholeFile(AddOns() / "Alpha" / "victim.txt"), "replaced");
}

TEST_F(UnzipPluginTest, RefusesPackageNamesThatLeaveTheTempFolder) {
  Package("p", {ZipEntrySpec::File("Alpha/RiftAddon.toc", "toc")});
  // With the archive one level above Temp, "../p" resolved from Temp would name it. Every spelling
  // must be refused with -2 and leave the file there.
  fs::rename(tree.Root() / "Temp" / "p.zip", tree.Root() / "p.zip");
  // The count constructor keeps the NUL inside the name; a plain literal would end at it.
  for (const std::u16string& name : std::vector<std::u16string>{u"../p", u"..\\p", std::u16string(u"p\0", 2)}) {
    EXPECT_EQ(Unzip(u"t", name), -2);
    EXPECT_TRUE(fs::exists(tree.Root() / "p.zip")) << "a file outside Temp is never deleted";
  }
  EXPECT_FALSE(fs::exists(AddOns() / "Alpha"));
  // The three refusals end the event list with three msgbox 1004 entries.
  EXPECT_EQ(std::vector<std::string>(host.Events().end() - 3, host.Events().end()), std::vector<std::string>(3, "msgbox 1004"));
}

TEST_F(UnzipPluginTest, ReportsFailuresWithTheirMessageAndResult) {
  struct Case {
    std::string what;
    std::function<void()> arrange;  // runs after a good package "p" was written
    int result;
    std::vector<std::string> events;
    bool archiveStays;
    bool installed;
  };
  const std::string told = "page UnzipFinished(t,p) ok";
  // Failures found before writing give -2, or -3 with msgbox 1005 for a cut-off archive, and keep
  // the archive. Once the add-on is installed, a page lacking UnzipFinished gives -4 and the
  // archive is still deleted. A Temp folder without write bits gives 1 with msgbox 1009.
  const Case cases[] = {
      {"no package", [&] { fs::remove(tree.Root() / "Temp" / "p.zip"); }, -2, {"msgbox 1004"}, false, false},
      {"not an archive", [&] { tree.WriteFile("Temp/p.zip", "not a zip"); }, -2, {"msgbox 1004"}, true, false},
      {"entry list cut off",
       [&] {
         const std::string whole = tree.ReadFile("Temp/p.zip");
         // Dropping the last ten bytes cuts into the closing record that locates the entry list.
         tree.WriteFile("Temp/p.zip", whole.substr(0, whole.size() - 10));
       },
       -3,
       {"msgbox 1005"},
       true,
       false},
      {"no PluginPath",
       [&] {
         // The settings are rewritten with Home alone, so there is no PluginPath value.
         tree.WriteHive({{"Home", tree.Root().string()}});
       },
       -2,
       {"msgbox 1004"},
       true,
       false},
      {"no settings at all", [&] { fs::remove(tree.Root() / "registry.reg"); }, -2, {"msgbox 1004"}, true, false},
      {"PluginPath names no folder",
       [&] {
         // PluginPath points at a folder that does not exist. The check after the loop shows the
         // install did not create it.
         tree.WriteHive({{"PluginPath", (tree.Root() / "gone").string() + "/"}});
       },
       -2,
       {"msgbox 1004"},
       true,
       false},
      {"page without UnzipFinished",
       [&] { host.pageFunctions.clear(); },
       -4,
       {"refresh", "page UnzipFinished(t,p) missing", "msgbox 1006"},
       false,
       true},
      {"archive cannot be deleted",
       [&] {
         // Without write bits on Temp the archive cannot be removed, though the install itself
         // completes.
         fs::permissions(tree.Root() / "Temp", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write, fs::perm_options::remove);
       },
       1,
       {"refresh", told, "msgbox 1009"},
       true,
       true},
  };
  for (const Case& c : cases) {
    // One case clears pageFunctions, so each round restores UnzipFinished first.
    host.pageFunctions = {u"UnzipFinished"};
    tree.MakeGameFolder();
    fs::remove_all(game / "Interface");
    // The last case removes Temp's write bits, which Package needs to write the archive, so they
    // are added back each round.
    fs::permissions(tree.Root() / "Temp", fs::perms::owner_all, fs::perm_options::add);
    Package("p", {ZipEntrySpec::File("Alpha/RiftAddon.toc", "toc")});
    c.arrange();
    // Events from earlier rounds are skipped by remembering the count here.
    const size_t eventsBefore = host.Events().size();
    int result;
    {
      const testing::WithoutFileOverride asAUser;
      result = Unzip(u"t", u"p");
    }
    EXPECT_EQ(result, c.result) << c.what;
    EXPECT_EQ(std::vector<std::string>(host.Events().begin() + static_cast<long>(eventsBefore), host.Events().end()), c.events) << c.what;
    EXPECT_EQ(fs::exists(tree.Root() / "Temp" / "p.zip"), c.archiveStays) << c.what;
    EXPECT_EQ(fs::exists(AddOns() / "Alpha" / "RiftAddon.toc"), c.installed) << c.what;
  }
  // Tree of the missing folder is empty, so nothing was created there.
  EXPECT_EQ(Tree(tree.Root() / "gone"), std::set<std::string>{}) << "nothing is made where PluginPath points nowhere";
}

}  // namespace
}  // namespace wendrake
