/*
 * Pulls Wine prefix paths and Steam library folders out of game managers' configuration text: line
 * by line for Lutris YAML, with nlohmann's parser for Heroic JSON, and with a small tokenizer for
 * Steam's KeyValues. Parse errors never throw. Malformed input yields fewer paths, possibly none.
 */
#include "platform/GameManagerConfigs.h"

#include <algorithm>
#include <optional>

#include <nlohmann/json.hpp>

#include "core/Text.h"

namespace wendrake {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool IsQuote(char c) { return c == '\'' || c == '"'; }

// KeyValues tokens: quoted strings with backslash escapes, bare words, braces,
// and // comments to the end of the line.
class KeyValuesTokens {
 public:
  explicit KeyValuesTokens(std::string_view text) : rest_(text) {}

  enum class Kind { String, Open, Close, End };
  struct Token {
    Kind kind;
    std::string text;
  };

  // Skips blanks and whole-line // comments first. A comment is cut before its '\n', which the
  // next pass then removes as a blank. A single '/' is the start of a bare word.
  Token Next() {
    for (;;) {
      while (!rest_.empty() && IsBlank(rest_.front())) rest_.remove_prefix(1);
      if (!rest_.starts_with("//")) break;
      const size_t lineEnd = rest_.find('\n');
      rest_.remove_prefix(lineEnd == std::string_view::npos ? rest_.size() : lineEnd);
    }
    if (rest_.empty()) return {Kind::End, {}};
    const char first = rest_.front();
    if (first == '{' || first == '}') {
      rest_.remove_prefix(1);
      return {first == '{' ? Kind::Open : Kind::Close, {}};
    }
    if (first == '"') return {Kind::String, Quoted()};
    size_t length = 0;
    while (length < rest_.size() && !IsBlank(rest_[length]) && rest_[length] != '"' && rest_[length] != '{' && rest_[length] != '}') ++length;
    std::string word(rest_.substr(0, length));
    rest_.remove_prefix(length);
    return {Kind::String, std::move(word)};
  }

 private:
  // An unterminated string runs to the end of the text.
  std::string Quoted() {
    std::string text;
    size_t i = 1;
    for (; i < rest_.size() && rest_[i] != '"'; ++i) {
      if (rest_[i] != '\\' || i + 1 == rest_.size()) {
        text.push_back(rest_[i]);
        continue;
      }
      const char escaped = rest_[++i];
      if (escaped == 'n') {
        text.push_back('\n');
      } else if (escaped == 't') {
        text.push_back('\t');
      } else if (escaped == '\\' || escaped == '"') {
        text.push_back(escaped);
      } else {
        text.push_back('\\');
        text.push_back(escaped);
      }
    }
    // Consumes the closing quote as well, or stops at the end when the string is unterminated.
    rest_.remove_prefix(std::min(i + 1, rest_.size()));
    return text;
  }

  std::string_view rest_;
};

}  // namespace

// Accepts the key at any indentation. For "  prefix: '/g/wine'" the line is trimmed, the value
// after the key is trimmed, and one quote is stripped from each end, giving "/g/wine". A value
// that is empty or still holds a quote is dropped.
std::vector<std::string> LutrisPrefixes(std::string_view yaml) {
  constexpr std::string_view kKey = "prefix:";
  std::vector<std::string> prefixes;
  while (!yaml.empty()) {
    const size_t lineEnd = yaml.find('\n');
    std::string_view line = yaml.substr(0, lineEnd);
    yaml.remove_prefix(lineEnd == std::string_view::npos ? yaml.size() : lineEnd + 1);
    line = TrimBlanks(line);
    if (!line.starts_with(kKey)) continue;
    std::string_view value = TrimBlanks(line.substr(kKey.size()));
    if (!value.empty() && IsQuote(value.front())) value.remove_prefix(1);
    if (!value.empty() && IsQuote(value.back())) value.remove_suffix(1);
    if (!value.empty() && value.find_first_of("'\"") == std::string_view::npos) prefixes.emplace_back(value);
  }
  return prefixes;
}

std::vector<std::string> HeroicPrefixes(std::string_view json) {
  std::vector<std::string> prefixes;
  // Exceptions are off, so bad JSON gives a discarded value that is not an object, and the result
  // is empty.
  const auto config = nlohmann::json::parse(json, nullptr, false);
  if (!config.is_object()) return prefixes;
  // Only the top-level values that are objects are looked at; each such value stands for one game.
  for (const auto& game : config) {
    if (!game.is_object()) continue;
    const auto prefix = game.find("winePrefix");
    if (prefix != game.end() && prefix->is_string()) prefixes.push_back(prefix->get<std::string>());
  }
  return prefixes;
}

// Pairs each string with the string after it as key and value. A brace clears a waiting key, so in
// "0" { "path" "/lib" } the key "0" goes with no value and "path" takes "/lib". The key is
// compared without regard to ASCII case, and empty paths are skipped.
std::vector<std::string> SteamLibraryFolders(std::string_view vdf) {
  std::vector<std::string> folders;
  KeyValuesTokens tokens(vdf);
  // A key waiting for its value: a string, or a block of its own.
  std::optional<std::string> key;
  for (auto token = tokens.Next(); token.kind != KeyValuesTokens::Kind::End; token = tokens.Next()) {
    if (token.kind != KeyValuesTokens::Kind::String) {
      key.reset();
    } else if (!key) {
      key = std::move(token.text);
    } else {
      if (EqualsIgnoreAsciiCase(*key, "path") && !token.text.empty()) folders.push_back(std::move(token.text));
      key.reset();
    }
  }
  return folders;
}

}  // namespace wendrake
