// The game managers' files the game search reads (Lutris, Heroic, Steam; Bottles'
// folders are only listed) take any bytes: one input goes to every reader, and
// what a reader names is a whole path as the file gave it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/GameManagerConfigs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const auto& prefix : wendrake::LutrisPrefixes(text))
    if (prefix.empty() || prefix.find_first_of("'\"\n") != std::string::npos || text.find(prefix) == std::string_view::npos) std::abort();
  wendrake::HeroicPrefixes(text);
  for (const auto& folder : wendrake::SteamLibraryFolders(text))
    if (folder.empty() || folder.size() > size) std::abort();
  return 0;
}
