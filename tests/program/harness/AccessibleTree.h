#pragma once
// A program's accessible objects as a screen reader such as Orca reaches them
// over AT-SPI, web page contents included, read by a process of its own (the
// accessible_tree reader) on the test's accessibility bus (AccessibilityBus.h).
#include <sys/types.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace wendrake::programtest {

struct Accessible {
  std::string role;  // AT-SPI's role name: "push button", "landmark", "paragraph"
  std::string name;
  std::string description;
  // The object's own text; each embedded child stands in it as U+FFFC.
  std::string text;
  std::set<std::string> states;  // "showing", "focusable", ...
  std::map<std::string, std::string> attributes;  // WebKit's "tag", "xml-roles", "id", ...
  std::vector<Accessible> children;

  std::string Attribute(const std::string& key) const;
  // What a screen reader says for this object and all within it, piece by piece:
  // each name, and each text cut at its embedded children, trimmed; no empty ones
  // and no name that only repeats the text.
  std::vector<std::string> Texts() const;
  // The objects here and below that `match` accepts, depth first.
  std::vector<const Accessible*> FindAll(const std::function<bool(const Accessible&)>& match) const;
  // The tree as indented lines, for failure messages.
  std::string Describe(int depth = 0) const;
};

// The application object of process `pid` with everything below it; nothing
// when that process has no application on the bus (yet) or the read failed,
// with the reader's words in `error`.
std::optional<Accessible> ReadAccessibleTree(const std::string& accessibilityBus, pid_t pid, std::string* error = nullptr);

}  // namespace wendrake::programtest
