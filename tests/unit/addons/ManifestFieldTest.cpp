// The values a manifest states on its "## Name: value" lines.
#include <gtest/gtest.h>

#include "addons/Manifest.h"

namespace wendrake {
namespace {

// The value is read from whole manifest texts; the answer is the first stated value of the name,
// or none.
TEST(ManifestField, ReadsTheFirstStatedValueOfItsName) {
  struct Case {
    const char* manifest;
    std::optional<std::string> title;
  };
  // Per these cases, the name matches in any case with or without a space after "##", and the
  // value is trimmed and may hold colons. An empty value is passed over for a later line. One
  // hash, leading spaces or a longer name such as Titles match nothing.
  const Case cases[] = {
      {"## Title: Alpha Bars\n## Version: 2.1\n", "Alpha Bars"},
      {"\xEF\xBB\xBF## Title: Marked\r\n", "Marked"},
      {"##title:\tSpaced out \t\r\n", "Spaced out"},
      {"## Title: a: b\n", "a: b"},
      {"## Notes: x\n## Title:\n## Title: Second\n", "Second"},
      {"# Title: one hash\n", std::nullopt},
      {"Title: none\n## Titles: other\n", std::nullopt},
      {"  ## Title: indented\n", std::nullopt},
      {"## Title: last line without end", "last line without end"},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ManifestField(c.manifest, "Title"), c.title) << c.manifest;
  // Other names are read the same way, and a hyphenated value comes back whole.
  EXPECT_EQ(ManifestField("## Title: A\n## Version: 1.0-beta\n", "Version"), "1.0-beta");
}

}  // namespace
}  // namespace wendrake
