#pragma once
// Removing add-on folders: RemovePlugfolder and the recursive DeleteFolderTree.
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/PageHost.h"

namespace wendrake {

// Removes the folder with all it holds. Links inside are removed themselves and
// never followed; folders inside are made writable so their contents can go.
// A link at `path` is removed; a plain file there is left. Whatever resists stays.
void DeleteFolderTree(const std::filesystem::path& path);

// Keeps the add-on folder of that name as a snapshot in place of deleting it, then
// drops the pid from the catalogue; 1 when a catalogue item was removed, else 0.
// A name that is empty, "." or "..", or holds a separator or a NUL, is refused, as
// is a folder that cannot be kept, or examined (the game's add-on folder missing or
// unreadable): nothing is deleted or dropped.
std::int32_t RemovePlugfolder(const PageHost& view, std::u16string_view folderName, std::u16string_view pid);

}  // namespace wendrake
