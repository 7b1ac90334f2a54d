#pragma once
// The methods installation pages call on window.wendrake about the add-ons in the
// game's folder.
#include <string>
#include <vector>

#include "core/PageHost.h"

namespace wendrake {

// Every folder in the game's add-on folder, by name, six texts each: folder name,
// "1" or "0" for whether its manifest is switched on, the title and version its
// manifest states, then the pid and version of its catalogue item; what is not
// stated or has no item is empty. Nothing when the add-on folder cannot be read.
std::vector<std::u16string> GetAddOnsOnDisk(const PageHost& view);

}  // namespace wendrake
