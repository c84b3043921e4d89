// The operations of the shell and its plug-ins that the page may call: the
// permission sets each plug-in defines, and their resolution from the grants
// of a capability into the table of allowed operations
// ("plugin:window|set_size", ...) and the opener's link scope. Pure.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "util/result.h"

namespace tolvy::shell {

struct ResolvedPermissions {
  std::set<std::string> operations;      // "plugin:NAME|op"
  std::set<std::string> url_schemes;     // schemes the opener may open
};

// Resolves grants ("core:default", "core:window:allow-set-size", ...);
// refuses a grant that names no known permission.
Result<ResolvedPermissions> resolve_permissions(const std::vector<std::string>& grants);

}  // namespace tolvy::shell
