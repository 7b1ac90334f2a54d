/*
 * Splits text into lines, and each line into its tab-separated fields.
 */
#include "support/TabSeparated.h"

#include <sstream>

namespace wendrake::testing {

std::vector<std::vector<std::string>> TabSeparatedLines(const std::string& text) {
  std::vector<std::vector<std::string>> lines;
  std::istringstream input(text);
  for (std::string line; std::getline(input, line);) {
    std::vector<std::string> fields;
    std::istringstream parts(line);
    for (std::string field; std::getline(parts, field, '\t');) fields.push_back(field);
    // getline drops a trailing empty field, so "a\tb\t" would give only a and b without this.
    if (line.ends_with('\t')) fields.emplace_back();
    lines.push_back(fields);
  }
  return lines;
}

}  // namespace wendrake::testing
