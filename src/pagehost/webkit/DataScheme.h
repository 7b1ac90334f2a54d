#pragma once
// wendrake-data:///update.xml and wendrake-data:///update_info.xml: the one way the
// installation's pages read the catalogues, wherever the installation keeps its
// data. Nothing else is served, and only to frames showing pages of the installation.
#include <webkit2/webkit2.h>

#include "core/Installation.h"

namespace wendrake {

inline constexpr char kDataScheme[] = "wendrake-data";

// Registers the scheme on the context; `uiFolderUri` names the installation's pages.
// Returns the filter that keeps the scheme from every other frame (a new reference),
// or null when it could not be made; a view is served only once it holds the filter.
WebKitUserContentFilter* ServeCatalogues(WebKitWebContext* context, const Installation& installation, const std::string& uiFolderUri);

// Holds the view's frames to `filter` (may be null: the view is then never served).
void LetInstallationFramesReadCatalogues(WebKitWebView* view, WebKitUserContentFilter* filter);

}  // namespace wendrake
