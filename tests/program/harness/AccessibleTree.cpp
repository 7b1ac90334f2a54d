/*
 * Runs the accessible_tree reader as a child process and rebuilds its line-per-object output into
 * a tree of Accessible values. Each line carries a depth, and ReadAccessibleTree keeps the chain
 * of ancestors from the root down to the last object, hanging each new one under the entry one
 * level up. Fields are tab-separated and backslash-escaped, and are unescaped here. Texts, FindAll
 * and Describe each recurse through children depth first, parent before children.
 */
#include "harness/AccessibleTree.h"

#include <sstream>

#include "support/ProcessRun.h"

namespace wendrake::programtest {
namespace {

constexpr const char* kEmbeddedObject = "\xEF\xBF\xBC";  // U+FFFC in UTF-8

// Backslash-t becomes a tab, backslash-n becomes a newline, and a backslash before any other
// character leaves just that character: the five characters a\\tb come out as a, backslash, t, b.
// A lone backslash at the very end is kept.
std::string Unescaped(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\\' || i + 1 == field.size()) {
      out += field[i];
      continue;
    }
    const char next = field[++i];
    out += next == 't' ? '\t' : next == 'n' ? '\n' : next;
  }
  return out;
}

// Built on getline, so empty text gives no parts and a trailing separator adds no empty last part.
// Separators in a row do give empty parts: "a,,b" gives {"a", "", "b"}.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

// Empty or all-whitespace text gives "".
std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\n\r");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\n\r") - first + 1);
}

// One line of the reader: depth, role, name, description, text, states, attributes.
bool Parse(const std::string& line, int& depth, Accessible& object) {
  const auto fields = Split(line, '\t');
  if (fields.size() < 6) return false;
  // std::stoi throws on a field that is not a number, and that exception leaves
  // ReadAccessibleTree.
  depth = std::stoi(fields[0]);
  object.role = Unescaped(fields[1]);
  object.name = Unescaped(fields[2]);
  object.description = Unescaped(fields[3]);
  object.text = Unescaped(fields[4]);
  // An empty states field splits into nothing, so states stays empty.
  for (const auto& state : Split(fields[5], ',')) object.states.insert(state);
  if (fields.size() > 6)
    for (const auto& entry : Split(Unescaped(fields[6]), '\n')) {
      const std::string attribute = Unescaped(entry);
      const auto equals = attribute.find('=');
      // Entries without '=' are dropped. The value is everything after the first '=', and a
      // repeated key keeps its last value.
      if (equals != std::string::npos) object.attributes[attribute.substr(0, equals)] = attribute.substr(equals + 1);
    }
  return true;
}

}  // namespace

// A missing key and a key with an empty value both give "".
std::string Accessible::Attribute(const std::string& key) const {
  const auto found = attributes.find(key);
  return found == attributes.end() ? "" : found->second;
}

// Yields the name first, then the pieces of text, then every child's pieces in child order. With
// text "Hi U+FFFC there", the text gives "Hi" and "there".
std::vector<std::string> Accessible::Texts() const {
  std::vector<std::string> texts;
  // A link's or a heading's name is its text, said once.
  if (!Trimmed(name).empty() && Trimmed(name) != Trimmed(text)) texts.push_back(Trimmed(name));
  // The bound is <= so text ending in U+FFFC still takes the empty tail and stops there; empty
  // text runs once and adds nothing.
  for (size_t from = 0; from <= text.size();) {
    const auto embedded = text.find(kEmbeddedObject, from);
    const std::string piece = Trimmed(text.substr(from, embedded == std::string::npos ? std::string::npos : embedded - from));
    if (!piece.empty()) texts.push_back(piece);
    if (embedded == std::string::npos) break;
    // Skips the three UTF-8 bytes of U+FFFC.
    from = embedded + std::char_traits<char>::length(kEmbeddedObject);
  }
  for (const auto& child : children)
    for (auto& piece : child.Texts()) texts.push_back(std::move(piece));
  return texts;
}

// Pre-order traversal. The pointers point into this tree and hold only while its children vectors
// are left unchanged.
std::vector<const Accessible*> Accessible::FindAll(const std::function<bool(const Accessible&)>& match) const {
  std::vector<const Accessible*> found;
  if (match(*this)) found.push_back(this);
  for (const auto& child : children)
    for (const auto* object : child.FindAll(match)) found.push_back(object);
  return found;
}

// Two spaces of indent per level. The tag attribute is shown as <tag> after the name and text.
std::string Accessible::Describe(int depth) const {
  std::string line = std::string(2 * depth, ' ') + "[" + role + "]";
  if (!name.empty()) line += " name=\"" + name + "\"";
  if (!text.empty()) line += " text=\"" + text + "\"";
  if (!Attribute("tag").empty()) line += " <" + Attribute("tag") + ">";
  line += "\n";
  for (const auto& child : children) line += child.Describe(depth + 1);
  return line;
}

std::optional<Accessible> ReadAccessibleTree(const std::string& accessibilityBus, pid_t pid, std::string* error) {
  const auto read = testing::RunProcess({WENDRAKE_ACCESSIBLE_TREE, accessibilityBus, std::to_string(pid)});
  // A nonzero exit gives nothing, with the reader's stderr in error.
  if (read.status != 0) {
    if (error) *error = "accessible_tree ended with " + std::to_string(read.status) + ": " + read.err;
    return std::nullopt;
  }
  // The chain from the root to the object last read, to hang each next one on.
  std::optional<Accessible> root;
  std::vector<Accessible*> chain;
  for (const auto& line : Split(read.out, '\n')) {
    int depth = 0;
    Accessible object;
    // A line may go at most one level deeper than the chain, and only the first line may be at
    // depth 0. Anything else ends the read with the offending line.
    if (!Parse(line, depth, object) || depth > static_cast<int>(chain.size()) || (depth == 0 && root)) {
      if (error) *error = "accessible_tree wrote a line out of place: " + line;
      return std::nullopt;
    }
    // Trims the chain to the new object's ancestors. For depths 0, 1, 2, 1 the chain goes [root],
    // [root,a], [root,a,b], and then resizes to [root] before adding the second child.
    chain.resize(depth);
    if (depth == 0) {
      root = std::move(object);
      chain.push_back(&*root);
    } else {
      chain.back()->children.push_back(std::move(object));
      // Pushing into the parent's children may move its earlier children in memory, but the resize
      // above has already dropped every chain pointer to them.
      chain.push_back(&chain.back()->children.back());
    }
  }
  // Empty output gives nothing, with this message.
  if (!root && error) *error = "accessible_tree wrote nothing";
  return root;
}

}  // namespace wendrake::programtest
