// The classification pass after a scan: gives a drum category to the area's
// stored files that are still none and that the current classifier has not
// looked at (rows skipped as unchanged, rows from before the classifier,
// rows whose category was edited by hand). Uses the caller's connection; the
// caller holds the AppDb lock for the whole pass.
#pragma once

#include <cstdint>
#include <string_view>

#include "db/sqlite.h"
#include "util/result.h"

namespace tolvy::scan {

// Classifies the candidates of the area `area` of source `folder_id` (whose
// path is `root`) in one transaction; returns how many got a category. Every
// candidate read is marked with kClassifierVersion. Nothing is stored on an
// error.
Result<std::uint64_t> classify_area(db::Connection& conn, std::int64_t folder_id, std::string_view root,
                                    std::string_view area);

}  // namespace tolvy::scan
