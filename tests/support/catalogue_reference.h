// Reference answers for catalogue tests and benchmarks: the filter options
// computed the plain way, one statement per facet, each reading its rows by
// the rules the one-pass reading must match. Throws nothing; errors come back
// as the database's text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/sqlite.h"
#include "records/catalogue.h"
#include "util/result.h"

namespace tolvy::test {

// The eight facet statements over the scope of the four arguments.
Result<FilterOptions> reference_filter_options(db::Connection& conn, const std::optional<std::int64_t>& folder_id,
                                               const std::optional<std::string>& subdir_path,
                                               const std::optional<std::string>& search,
                                               const std::optional<std::string>& sidebar_filter);

}  // namespace tolvy::test
