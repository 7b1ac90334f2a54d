// Add-on switching called as a page calls it, through wendrakectl.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/CataloguedAddOns.h"
#include "support/ProcessRun.h"
#include "support/ZipBuilder.h"

namespace wendrake {
namespace {

// Fixture over the catalogued add-on helpers. Call runs the real wendrakectl binary against this
// installation's root, passing only the method name with no arguments.
class SwitchingCtl : public ::testing::Test, protected testing::CataloguedAddOns {
 protected:
  testing::ProcessOutcome Call(const std::string& method) const {
    return testing::RunProcess({WENDRAKECTL_PATH, "--root", installation.Root().string(), "call", method});
  }
};

// Each step runs one method and then checks both folders. The second step therefore proves the
// rename back from what the first step left, not from the files Manifest wrote.
TEST_F(SwitchingCtl, SwitchesOffAndOn) {
  Manifest("Alpha", "RiftAddon.toc");
  Manifest("Beta", "RiftAddon.toc");
  const struct {
    const char* method;
    const char* present;
    const char* absent;
  } steps[] = {
      {"LogofToChangePlugName", "RiftAddon.txt", "RiftAddon.toc"},
      {"LoginToChangePlugName", "RiftAddon.toc", "RiftAddon.txt"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.method);
    const auto outcome = Call(step.method);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    // A method that returns nothing prints a null result with no events, as one newline-terminated
    // line.
    EXPECT_EQ(outcome.out, "{\"result\": null, \"events\": []}\n");
    for (const char* folder : {"Alpha", "Beta"}) {
      EXPECT_TRUE(Has(folder, step.present)) << folder;
      EXPECT_FALSE(Has(folder, step.absent)) << folder;
    }
  }
}

// Alpha holds both names, so renaming its .toc to .txt finds its target already present.
TEST_F(SwitchingCtl, AFailedRenameFailsTheCall) {
  Manifest("Alpha", "RiftAddon.toc");
  Manifest("Alpha", "RiftAddon.txt");
  Manifest("Beta", "RiftAddon.toc");
  const auto outcome = Call("LogofToChangePlugName");
  // Status 3 is the exit for a refused or failed automation call, the same one WendrakeCtlTest
  // checks for refused calls.
  EXPECT_EQ(outcome.status, 3);
  EXPECT_EQ(outcome.out, "{\"error\": \"DISP_E_EXCEPTION\", \"hresult\": -2147352567, \"reason\": \"LogofToChangePlugName failed while it ran\"}\n");
  // Standard error names the folder that failed, while standard output carries only the JSON error
  // line.
  EXPECT_NE(outcome.err.find("Alpha"), std::string::npos) << outcome.err;
  EXPECT_TRUE(Has("Alpha", "RiftAddon.toc"));
  EXPECT_TRUE(Has("Alpha", "RiftAddon.txt"));
  // The add-on after it is still switched.
  EXPECT_TRUE(Has("Beta", "RiftAddon.txt"));
  EXPECT_FALSE(Has("Beta", "RiftAddon.toc"));
}

// An update whose package names its manifest as switched off, of an add-on that is
// switched on, leaves it on with the new manifest, and switching goes on working.
TEST_F(SwitchingCtl, AnUpdateKeepsTheAddOnSwitchableAsItWas) {
  // Alpha starts switched on with a 1.0 .toc. The package below ships its manifest as .txt.
  installation.WriteFile(addOns / "Alpha" / "RiftAddon.toc", "## Version: 1.0\n");
  Manifest("Beta", "RiftAddon.toc");
  testing::WriteZip(installation.Root() / "Temp" / "Alpha.zip",
                    {testing::ZipEntrySpec::File("Alpha/RiftAddon.txt", "## Version: 1.2\n"), testing::ZipEntrySpec::File("Alpha/main.lua", "1.2")});
  // Installs the zip through the UnzipPlugin page method, with UnzipFinished given under
  // --page-functions.
  const auto installed = testing::RunProcess(
      {WENDRAKECTL_PATH, "--root", installation.Root().string(), "--page-functions", "UnzipFinished", "call", "UnzipPlugin", "t", "Alpha"});
  ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
  // The new manifest content lands under the .toc name and no .txt is left, so the add-on stays
  // on.
  EXPECT_EQ(installation.ReadFile(addOns / "Alpha" / "RiftAddon.toc"), "## Version: 1.2\n");
  EXPECT_FALSE(Has("Alpha", "RiftAddon.txt"));
  // Switching off afterwards renames Alpha's updated manifest just as it renames Beta's.
  const auto switched = Call("LogofToChangePlugName");
  EXPECT_EQ(switched.status, 0) << switched.out;
  for (const char* folder : {"Alpha", "Beta"}) {
    EXPECT_TRUE(Has(folder, "RiftAddon.txt")) << folder;
    EXPECT_FALSE(Has(folder, "RiftAddon.toc")) << folder;
  }
}

}  // namespace
}  // namespace wendrake
