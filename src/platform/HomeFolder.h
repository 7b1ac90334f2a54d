#pragma once
// The user's home folder, as HOME names it now (tests and wrappers change it).
#include <filesystem>

namespace wendrake {

// HOME when it is absolute, else the user database's entry; empty when there is
// none: a relative folder would mean wherever we run.
std::filesystem::path HomeFolder();

}  // namespace wendrake
