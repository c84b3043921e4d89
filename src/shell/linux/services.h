// The desktop services both hosts share on Linux: the file manager (reveal,
// properties) and the default link handler. Safe to
// call from any thread; each call blocks until the service answered.
#pragma once

#include <string>
#include <vector>

#include "util/result.h"

namespace tolvy::shell {

// Shows the items at these stored paths (each acted on by its exact bytes,
// paths::disk_from_stored) selected in the file manager; falls back to
// opening the parent folder when no file manager answers on D-Bus. The
// error texts of these calls say why, not what failed: the page's message
// around them names the action ("Could not show the file in the file
// manager: {error}").
Status reveal_paths(const std::vector<std::string>& paths);
// Opens the file manager's properties dialog for a stored path.
Status show_properties(const std::string& path);
// Opens a link with the default program; only mailto, tel, http and https.
Status open_url(const std::string& url);

}  // namespace tolvy::shell
