#pragma once
// wendrakectl's feed verbs: `feed build` for publishers, `feeds add|list|remove`
// for players' trusted feeds, `feeds refresh` to fetch them into update.xml.
#include <ostream>
#include <string>
#include <vector>

#include "core/Installation.h"

namespace wendrake {

inline constexpr const char* kFeedUsage =
    "       wendrakectl feed build DIR [--expires DAYS]\n"
    "       wendrakectl [--root DIR] feeds add URL PUBKEY-FILE\n"
    "       wendrakectl [--root DIR] feeds list\n"
    "       wendrakectl [--root DIR] feeds remove URL\n"
    "       wendrakectl [--root DIR] feeds refresh\n";

// Words after the verb; exit 0 when done, 1 when refused, 2 on a usage error.
int RunFeedBuild(const std::vector<std::string>& words, std::ostream& out, std::ostream& err);
int RunFeeds(const std::vector<std::string>& words, const Installation& installation, std::ostream& out, std::ostream& err);

}  // namespace wendrake
