// The filter bar's options: which categories, rates, depths, channel counts
// and tempos occur in a scope, how many files fall in each length and size
// bracket, and which tags the scope's files carry. The caller holds the
// library lock; nothing is written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/sqlite.h"
#include "records/catalogue.h"
#include "util/result.h"

namespace tolvy::catalogue {

// The options of the scope of the four arguments; the database's text when
// any statement fails, nothing partial.
Result<FilterOptions> query_filter_options(db::Connection& conn, const std::optional<std::int64_t>& folder_id,
                                           const std::optional<std::string>& subdir_path,
                                           const std::optional<std::string>& search,
                                           const std::optional<std::string>& sidebar_filter);

}  // namespace tolvy::catalogue
