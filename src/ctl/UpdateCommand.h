#pragma once
// `wendrakectl update`: refreshes the feeds, downloads what is newer, verifies it
// and installs it as a page does, saying per add-on what happened.
#include <ostream>
#include <string>
#include <vector>

#include "core/Installation.h"

namespace wendrake {

inline constexpr const char* kUpdateUsage = "       wendrakectl [--root DIR] update [--dry-run] --all | PID ...\n";

// Words after the verb; exit 0 when all went well, 1 when any add-on or feed
// failed, 2 on a usage error. `terminal`: draw progress bars on `out`.
int RunUpdate(const std::vector<std::string>& words, const Installation& installation, std::ostream& out, std::ostream& err, bool terminal);

}  // namespace wendrake
