// Reading files where anything may stand in their place, and the locks and
// archives opened the same way.
#include "platform/RegularFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "platform/FileLock.h"
#include "platform/ZipArchive.h"
#include "support/TempInstallation.h"
#include "support/ZipBuilder.h"

namespace wendrake {
namespace {

namespace fs = std::filesystem;

// Each case puts a different kind of thing at the same path. ReadRegularFile, FileLock::Acquire
// and ZipArchive::Open must each succeed exactly when the expected problem is None, so all three
// openers agree on what counts as a regular file.
TEST(RegularFile, RefusesWhatIsNoRegularFileWithoutWaiting) {
  testing::TempInstallation tree;
  const fs::path elsewhere = tree.WriteFile("elsewhere/file", "content");
  const fs::path package = tree.Root() / "package.zip";
  testing::WriteZip(package, {testing::ZipEntrySpec::File("a", "b")});
  struct Case {
    const char* stand;
    std::function<void(const fs::path&)> make;
    FileProblem problem;
  };
  const Case cases[] = {
      {"a file", [&](const fs::path& at) { fs::copy_file(package, at); }, FileProblem::None},
      {"a FIFO", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }, FileProblem::NotRegularFile},
      {"a folder", [](const fs::path& at) { fs::create_directory(at); }, FileProblem::NotRegularFile},
      {"a link to /dev/zero", [](const fs::path& at) { fs::create_symlink("/dev/zero", at); }, FileProblem::NotRegularFile},
      {"a dangling link", [](const fs::path& at) { fs::create_symlink("/nowhere/at/all", at); }, FileProblem::CannotOpen},
      {"a link to a file elsewhere", [&](const fs::path& at) { fs::create_symlink(package, at); }, FileProblem::None},
  };
  // A wait on a FIFO ends the test here rather than never.
  ::alarm(30);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stand);
    const fs::path at = tree.Root() / "at";
    // Each maker creates its entry at the same path and would fail if one already existed, so
    // whatever the previous case left is removed first.
    fs::remove_all(at);
    c.make(at);
    // Seeded with CannotRead so the check below shows the call writes the problem every time,
    // including None on success.
    FileProblem problem = FileProblem::CannotRead;
    // The limit is 1 << 20 = 1048576 bytes, far above the small archive, so only the kind of thing
    // at the path decides the outcome.
    EXPECT_EQ(ReadRegularFile(at, 1 << 20, &problem).has_value(), c.problem == FileProblem::None);
    EXPECT_EQ(problem, c.problem) << Describe(problem);
    EXPECT_EQ(FileLock::Acquire(at, O_RDONLY, FileLock::Mode::Exclusive).has_value(), c.problem == FileProblem::None);
    ZipArchive archive;
    EXPECT_EQ(archive.Open(at), c.problem == FileProblem::None);
  }
  ::alarm(0);
  // The link case above reached this tree's archive; here a file outside that folder is read
  // directly with a limit of exactly its seven bytes.
  EXPECT_EQ(ReadRegularFile(elsewhere, 7), "content");
}

// The limit is inclusive. 100000 bytes pass a limit of 100000 but fail at 99999 with TooLarge and
// no partial content, and a lock's ReadAll follows the same rule.
TEST(RegularFile, RefusesAFileLongerThanItsLimitWhole) {
  testing::TempInstallation tree;
  const fs::path file = tree.WriteFile("file", std::string(100000, 'x'));
  FileProblem problem = FileProblem::None;
  EXPECT_EQ(ReadRegularFile(file, 99999, &problem), std::nullopt);
  EXPECT_EQ(problem, FileProblem::TooLarge);
  EXPECT_EQ(ReadRegularFile(file, 100000, &problem)->size(), 100000u);
  const auto lock = FileLock::Acquire(file, O_RDONLY, FileLock::Mode::Shared);
  ASSERT_TRUE(lock);
  EXPECT_EQ(lock->ReadAll(99999), std::nullopt);
  EXPECT_EQ(lock->ReadAll(100000)->size(), 100000u);
}

}  // namespace
}  // namespace wendrake
