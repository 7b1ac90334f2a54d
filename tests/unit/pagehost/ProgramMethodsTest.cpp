// window.wendrake's methods through the bridge: their own member IDs, apart from
// window.external's, and the snapshots of an add-on listed and put back.
#include <gtest/gtest.h>

#include <filesystem>

#include "addons/SnapshotMethods.h"
#include "pagehost/ScriptBridge.h"
#include "support/BridgeFixture.h"
#include "support/ZipBuilder.h"

namespace wendrake {
namespace {

using testing::BridgeFixture;

// Each name gets an ID from ProgramMemberId that IsProgramMember accepts, while window.external's
// GetIDOfName answers 0 for the same name. IDs 1, 33, 34 and kProgramMemberBase itself are not
// program members.
TEST(ProgramMethodTable, StandsApartFromWindowExternal) {
  for (const std::u16string_view name :
       {u"GetSnapshots", u"RestoreSnapshot", u"GetAddOnsOnDisk", u"GetWineCommand", u"FindGames", u"AddFeed", u"SetSnapshotsKept"}) {
    const std::int32_t id = testing::ProgramMemberId(name);
    EXPECT_TRUE(ScriptBridge::IsProgramMember(id)) << "missing";
    EXPECT_EQ(ScriptBridge::GetIDOfName(name), 0) << "window.external must not know it";
  }
  for (const std::int32_t id : {1, 33, 34, kProgramMemberBase}) EXPECT_FALSE(ScriptBridge::IsProgramMember(id)) << id;
}

class ProgramMethods : public BridgeFixture {
 protected:
  // addOns is set from MakeGameFolder before the body runs. So the game folder already exists when
  // the catalog lists Alpha and Beta and each gets a RiftAddon.txt.
  ProgramMethods() : addOns(installation.MakeGameFolder() / "Interface" / "AddOns") {
    installation.WriteCatalog({"Alpha", "Beta"});
    installation.WriteFile("game/Interface/AddOns/Alpha/RiftAddon.txt", "## Title: Alpha");
    installation.WriteFile("game/Interface/AddOns/Beta/RiftAddon.txt", "## Title: Beta");
  }
  // Reaches window.wendrake's members by ID through ScriptBridge::Invoke on the fixture's view,
  // not by a window.external name.
  InvokeOutcome Program(std::u16string_view name, const std::vector<PageValue>& arguments) {
    return ScriptBridge::Invoke(view, testing::ProgramMemberId(name), arguments);
  }
  // Snapshots come back as one flat list of six strings each, which is why counts below are
  // multiples of six. A failing code is reported before std::get reads the result.
  std::vector<std::u16string> Snapshots(const std::u16string& folder) {
    const InvokeOutcome outcome = Program(u"GetSnapshots", {folder});
    EXPECT_EQ(outcome.code, S_OK);
    return std::get<std::vector<std::u16string>>(outcome.result);
  }
  // Returns RestoreSnapshot's status; these tests see kRestored, kNoSuchSnapshot and
  // kNoAddOnFolder.
  std::int32_t Restore(const std::u16string& folder, const std::u16string& id) {
    const InvokeOutcome outcome = Program(u"RestoreSnapshot", {folder, id});
    EXPECT_EQ(outcome.code, S_OK);
    return std::get<std::int32_t>(outcome.result);
  }
  std::int32_t Exists(const char16_t* pid) { return std::get<std::int32_t>(Result(u"IsExistPlugin", {std::u16string(pid)})); }

  std::filesystem::path addOns;
};

// Removing Alpha as item 1 leaves one snapshot: id, folder name, time in milliseconds, then 1, 1
// and 1.0. The folder is matched in any case, so alpha lists it, and an empty folder lists every
// add-on's.
TEST_F(ProgramMethods, ARemovedAddOnIsListedAndPutBackWithItsItem) {
  ASSERT_EQ(std::get<std::int32_t>(Result(u"RemovePlugfolder", {std::u16string(u"Alpha"), std::u16string(u"1")})), 1);
  const auto listed = Snapshots(u"alpha");
  ASSERT_EQ(listed.size(), 6u);
  const std::u16string id = listed[0];
  EXPECT_EQ(listed[1], u"Alpha");
  EXPECT_GT(std::stoll(std::string(listed[2].begin(), listed[2].end())), 1'600'000'000'000) << "milliseconds since 1970";
  EXPECT_EQ(std::vector(listed.begin() + 3, listed.end()), (std::vector<std::u16string>{u"1", u"1", u"1.0"}));
  EXPECT_EQ(Snapshots(u""), listed) << "every add-on's";
  EXPECT_TRUE(Snapshots(u"Beta").empty());

  // Only that add-on's snapshot, by an id that is one of them, is put back.
  EXPECT_EQ(Restore(u"Beta", id), kNoSuchSnapshot);
  // The id must match whole: a ../ prefix, a NUL with text after it, or an empty id are all
  // refused. Nothing reappears on disk or in the item list.
  EXPECT_EQ(Restore(u"Alpha", u"../" + id), kNoSuchSnapshot);
  EXPECT_EQ(Restore(u"Alpha", id + std::u16string(1, u'\0') + u"x"), kNoSuchSnapshot);
  EXPECT_EQ(Restore(u"Alpha", u""), kNoSuchSnapshot);
  EXPECT_FALSE(std::filesystem::exists(addOns / "Alpha"));
  EXPECT_EQ(Exists(u"1"), 0);

  // The exact id under ALPHA restores it. The file comes back and item 1 exists again, and the
  // snapshot is used up, so a second restore is refused.
  EXPECT_EQ(Restore(u"ALPHA", id), kRestored);
  EXPECT_EQ(installation.ReadFile("game/Interface/AddOns/Alpha/RiftAddon.txt"), "## Title: Alpha");
  EXPECT_EQ(Exists(u"1"), 1);
  EXPECT_TRUE(Snapshots(u"Alpha").empty()) << "the restored snapshot is the add-on again";
  EXPECT_EQ(Restore(u"Alpha", id), kNoSuchSnapshot);
}

// Replacing the hive with an empty one leaves no game folder to restore into. The answer is
// kNoAddOnFolder, and the snapshot stays listed under the same id.
TEST_F(ProgramMethods, WithoutTheGameFolderNothingIsPutBack) {
  ASSERT_EQ(std::get<std::int32_t>(Result(u"RemovePlugfolder", {std::u16string(u"Beta"), std::u16string(u"2")})), 1);
  const std::u16string id = Snapshots(u"Beta").at(0);
  installation.WriteHive({});
  EXPECT_EQ(Restore(u"Beta", id), kNoAddOnFolder);
  EXPECT_EQ(Snapshots(u"Beta").at(0), id) << "still there to restore later";
}

// Argument errors come back as the call's code. Too few gives DISP_E_PARAMNOTOPTIONAL, too many
// gives DISP_E_BADPARAMCOUNT, and a Null or text where another type is needed gives
// DISP_E_TYPEMISMATCH.
TEST_F(ProgramMethods, WrongArgumentsAreRefusedLikeAnyPageCall) {
  struct Case {
    std::u16string_view method;
    std::vector<PageValue> arguments;
    HRESULT code;
  };
  const Case cases[] = {
      {u"GetSnapshots", {}, DISP_E_PARAMNOTOPTIONAL},
      {u"GetSnapshots", {std::u16string(u"a"), std::u16string(u"b")}, DISP_E_BADPARAMCOUNT},
      {u"RestoreSnapshot", {std::u16string(u"Alpha")}, DISP_E_PARAMNOTOPTIONAL},
      {u"RestoreSnapshot", {Null{}, std::u16string(u"x")}, DISP_E_TYPEMISMATCH},
      {u"SetSnapshotsKept", {std::u16string(u"three")}, DISP_E_TYPEMISMATCH},
      {u"AddFeed", {std::u16string(u"https://a.example/")}, DISP_E_PARAMNOTOPTIONAL},
      {u"GetAddOnsOnDisk", {std::u16string(u"x")}, DISP_E_BADPARAMCOUNT},
  };
  for (const Case& c : cases) EXPECT_EQ(Program(c.method, c.arguments).code, c.code) << std::string(c.method.begin(), c.method.end());
  // An ID above kProgramMemberBase that no method has gives DISP_E_MEMBERNOTFOUND.
  EXPECT_EQ(ScriptBridge::Invoke(view, kProgramMemberBase + 1000, {}).code, DISP_E_MEMBERNOTFOUND);
}

// The number of snapshots kept per add-on is a setting every snapshot obeys, the
// installation's as much as the removal's.
TEST_F(ProgramMethods, AsManySnapshotsAreKeptAsTheSettingSays) {
  const auto kept = [&] { return std::get<std::int32_t>(Program(u"GetSnapshotsKept", {}).result); };
  const auto setKept = [&](std::int32_t n) { return std::get<std::int32_t>(Program(u"SetSnapshotsKept", {n}).result); };
  EXPECT_EQ(kept(), 5) << "the program's own limit";
  struct Case {
    std::int32_t asked;
    std::int32_t result;
    std::int32_t kept;
  };
  // Only 1 to 50 is accepted. 0, 51 and -3 answer 0 and leave the limit at 5, while 50, 1 and 2
  // answer 1 and take effect, so the limit ends at 2.
  const Case cases[] = {{0, 0, 5}, {51, 0, 5}, {-3, 0, 5}, {50, 1, 50}, {1, 1, 1}, {2, 1, 2}};
  for (const Case& c : cases) {
    EXPECT_EQ(setKept(c.asked), c.result) << c.asked;
    EXPECT_EQ(kept(), c.kept) << c.asked;
  }

  // Each installation of Alpha keeps the folder it replaces.
  for (const char* version : {"2.0", "3.0", "4.0"}) {
    testing::WriteZip(installation.Install().TempFolder() / "Alpha.zip",
                      {testing::ZipEntrySpec::File("Alpha/RiftAddon.txt", std::string("## Title: Alpha\n## Version: ") + version)});
    ASSERT_EQ(std::get<std::int32_t>(Result(u"UnzipPlugin", {std::u16string(u"t"), std::u16string(u"Alpha")})), 1) << version;
  }
  EXPECT_EQ(Snapshots(u"Alpha").size(), 2u * 6) << "two snapshots of six texts";
  // Beta's removal makes a snapshot of its own, not counted against Alpha's two.
  ASSERT_EQ(std::get<std::int32_t>(Result(u"RemovePlugfolder", {std::u16string(u"Beta"), std::u16string(u"2")})), 1);
  EXPECT_EQ(Snapshots(u"Beta").size(), 6u) << "each add-on has its own";

  // A value edited into nonsense is the program's own limit again.
  installation.WriteHive({{"PluginPath", (installation.Root() / "game").string() + "/"}, {"SnapshotsKept", "many"}});
  EXPECT_EQ(kept(), 5);
}

}  // namespace
}  // namespace wendrake
