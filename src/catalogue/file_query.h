// The file list: one SELECT built from a FiltersDto (conditions in a fixed
// order, the name search, the sort with NULLs last where it matters and the
// newest-added tie-break), run on the caller's connection. Every word from
// the page only selects among fixed SQL texts; every value is bound. The
// caller holds the library lock.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "catalogue/answer_buffer.h"
#include "catalogue/file_row.h"
#include "catalogue/sql_parts.h"
#include "db/sqlite.h"
#include "records/file.h"
#include "records/filters.h"
#include "util/result.h"

namespace tolvy::catalogue {

struct FileQuery {
  std::string sql;
  std::vector<SqlValue> params;
};

// The WHERE conditions of a filter and their values, in statement order.
SqlParts file_conditions(const FiltersDto& filters);

// The ORDER BY text; an unknown or absent key sorts newest-added first.
std::string order_by_text(const std::optional<std::string>& sort_by, const std::optional<std::string>& sort_dir);

// The whole statement and its values.
FileQuery file_query_statement(const FiltersDto& filters);

// Every file the filter selects, in order; the database's text on failure.
Result<std::vector<FileDto>> build_file_query(db::Connection& conn, const FiltersDto& filters);

// The same list as its JSON answer, written straight from the rows: the bytes
// util::to_json gives for build_file_query's records, and the same error
// (none of the list is answered) for a row that cannot be read.
Result<JsonText> file_query_json(db::Connection& conn, const FiltersDto& filters);

}  // namespace tolvy::catalogue
