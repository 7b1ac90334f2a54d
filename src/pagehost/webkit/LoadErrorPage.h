#pragma once
// What a view shows in place of a page that could not be loaded: WebKit's own page
// is English and offers no way out of a window without a title bar.
#include <glib.h>

#include <string>

namespace wendrake {

// A page of its own (no script, no files) naming the address and the reason, and
// how to close the window.
std::string LoadErrorPage(const char* address, const GError* error);

// Loads that are stopped on purpose (a new navigation, a download) are no failure.
bool IsLoadFailureToShow(const GError* error);

}  // namespace wendrake
