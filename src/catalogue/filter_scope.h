// The scope of the filter bar's options: the folder, the sub-folder range,
// the name search and the sidebar word, as one WHERE text with its values.
// The same rows the file list shows for those four keys and no other filter.
// Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "catalogue/sql_parts.h"

namespace tolvy::catalogue {

// The scope's conditions in order (folder, search, sidebar); never empty.
SqlParts filter_scope(const std::optional<std::int64_t>& folder_id, const std::optional<std::string>& subdir_path,
                      const std::optional<std::string>& search, const std::optional<std::string>& sidebar_filter);

}  // namespace tolvy::catalogue
