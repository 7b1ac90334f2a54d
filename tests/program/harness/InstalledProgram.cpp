/*
 * Builds a throwaway user installation: the build's cmake install step fills a temporary root,
 * three test pages overwrite the installed ones, a catalogue is written, and a game folder gets
 * catalogued add-ons plus one uncatalogued add-on, all holding RiftAddon.txt (off). Start combines
 * TestSession's environment with SetEnvironment overrides and gives each run a numbered output
 * file. Output reads those files back along with every file under the state folder. Manifests and
 * CataloguedAddOnsAre show what runs did to the add-on folders.
 */
#include "harness/InstalledProgram.h"

#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "harness/TestPages.h"
#include "support/ProcessRun.h"

namespace wendrake::programtest {

namespace fs = std::filesystem;

InstalledProgram::InstalledProgram() {
  // The failure message carries cmake's stdout and stderr.
  const auto install = testing::RunProcess({WENDRAKE_CMAKE_COMMAND, "--install", WENDRAKE_BUILD_DIR, "--prefix", Root().string()});
  if (install.status != 0) throw std::runtime_error("cmake --install failed:\n" + install.out + install.err);
  tree_.WriteFile(Page("main"), MainPage());
  tree_.WriteFile(Page("login"), LoginPage());
  tree_.WriteFile(Page("error"), ErrorPage());
  tree_.WriteCatalog(kCataloguedAddOns);
  // The pages take this Version as a script already run (TestPages.h).
  addOns_ = tree_.MakeGameFolder({{"Home", Root().string()}, {"Version", "0|none|"}}) / "Interface" / "AddOns";
  for (const auto& name : kCataloguedAddOns) tree_.WriteFile(addOns_ / name / "RiftAddon.txt", "## Title: " + name + "\n");
  tree_.WriteFile(addOns_ / kUncataloguedAddOn / "RiftAddon.txt", "## Title: " + kUncataloguedAddOn + "\n");
}

std::unique_ptr<ProgramProcess> InstalledProgram::Start() {
  // The counter goes up before the name is made, so the first run writes run-1.out, which is what
  // Output's 1..starts_ loop reads.
  const fs::path output = session_.Folder() / ("run-" + std::to_string(++starts_) + ".out");
  std::vector<std::string> environment;
  for (const auto& entry : session_.Environment(sessionBus_, accessibilityBus_))
    if (!environment_.contains(entry.substr(0, entry.find('=')))) environment.push_back(entry);
  for (const auto& [name, value] : environment_) environment.push_back(name + "=" + value);
  return std::make_unique<ProgramProcess>(Root() / "bin" / "wendrake", environment, output);
}

std::map<std::string, std::string> InstalledProgram::Manifests() const {
  std::map<std::string, std::string> manifests;
  std::error_code error;
  // The error_code overloads turn a missing folder into no entries rather than an exception.
  for (const auto& folder : fs::directory_iterator(addOns_, error)) {
    std::string held;
    // File names are joined with '+' in directory order, for example "RiftAddon.toc+notes.txt". An
    // empty folder reads "(empty)".
    for (const auto& file : fs::directory_iterator(folder.path(), error)) held += (held.empty() ? "" : "+") + file.path().filename().string();
    manifests[folder.path().filename().string()] = held.empty() ? "(empty)" : held;
  }
  return manifests;
}

bool InstalledProgram::CataloguedAddOnsAre(bool on) const {
  const auto manifests = Manifests();
  for (const auto& name : kCataloguedAddOns) {
    const auto found = manifests.find(name);
    // Each catalogued folder must exist and hold only the expected manifest.
    if (found == manifests.end() || found->second != (on ? "RiftAddon.toc" : "RiftAddon.txt")) return false;
  }
  const auto stranger = manifests.find(kUncataloguedAddOn);
  // The uncatalogued add-on must still exist and still be off, whichever state is asked for.
  return stranger != manifests.end() && stranger->second == "RiftAddon.txt";
}

std::string InstalledProgram::Output() const {
  std::string text;
  std::error_code error;
  for (int run = 1; run <= starts_; ++run)
    text += "--- run " + std::to_string(run) + " output:\n" + tree_.ReadFile(session_.Folder() / ("run-" + std::to_string(run) + ".out"));
  for (const auto& entry : fs::recursive_directory_iterator(session_.StateHome(), error))
    if (entry.is_regular_file()) text += "--- " + entry.path().filename().string() + ":\n" + tree_.ReadFile(entry.path());
  return text;
}

}  // namespace wendrake::programtest
