#pragma once
// The data folder of an installation that keeps its data apart from the program:
// made on the first start from the defaults the program ships, never overwritten.
#include "core/Installation.h"

namespace wendrake {

enum class DataFolderProblem { kNone, kNotAFolder, kNotWritable, kCannotMake };

// Adds what is missing: the settings hive (its Home the data folder), the
// catalogues and Temp. Nothing to do for a tree that keeps its data beside the
// program. Anything other than kNone: the player's data cannot be kept.
DataFolderProblem PrepareDataFolder(const Installation& installation);
// Why, in words, after the folder's path: "is no folder".
const char* DescribeDataFolderProblem(DataFolderProblem problem);

}  // namespace wendrake
