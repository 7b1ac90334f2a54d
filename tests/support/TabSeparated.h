#pragma once
// Output of commands that print records one a line with tabs between fields.
#include <string>
#include <vector>

namespace wendrake::testing {

// Each line's fields; a line ending in a tab ends in an empty field.
std::vector<std::vector<std::string>> TabSeparatedLines(const std::string& text);

}  // namespace wendrake::testing
