#pragma once
// What the game's add-on folder holds, whoever put it there: each folder with what
// its manifest states and the catalogue item that describes it, if any.
#include <optional>
#include <string>
#include <vector>

#include "addons/CatalogDocument.h"
#include "core/Installation.h"

namespace wendrake {

struct AddOnOnDisk {
  std::string folderName;
  bool on = false;  // its manifest is RiftAddon.toc
  std::optional<std::string> title, version;  // as its manifest states them
  std::optional<CatalogItem> item;
};

// Every folder in the game's add-on folder, by name; links are no add-ons of the
// folder's. Empty when the game's folder is unknown or its add-on folder cannot
// be read, and then the catalogue is not read either.
std::vector<AddOnOnDisk> ListAddOnsOnDisk(const Installation& installation);

}  // namespace wendrake
