// The catalogue's read-only commands: each takes the library lock for its
// whole body, so one answer describes one state of the table, and hands the
// connection to the catalogue query that does the work.
#include "catalogue/answer_buffer.h"
#include "catalogue/collection_stats.h"
#include "catalogue/counts.h"
#include "catalogue/file_query.h"
#include "catalogue/filter_options.h"
#include "commands/files_query.h"

namespace tolvy::commands {

Result<std::vector<FileDto>> get_files(const FiltersDto& filters, AppDb& db) {
  TOLVY_ASSIGN(auto lock, db.lock());
  return catalogue::build_file_query(lock.conn(), filters);
}

Result<catalogue::JsonText> get_files_json(const FiltersDto& filters, AppDb& db) {
  TOLVY_ASSIGN(auto lock, db.lock());
  return catalogue::file_query_json(lock.conn(), filters);
}

Result<FilterOptions> get_filter_options(const std::optional<std::int64_t>& folder_id,
                                         const std::optional<std::string>& subdir_path,
                                         const std::optional<std::string>& search,
                                         const std::optional<std::string>& sidebar_filter, AppDb& db) {
  TOLVY_ASSIGN(auto lock, db.lock());
  return catalogue::query_filter_options(lock.conn(), folder_id, subdir_path, search, sidebar_filter);
}

Result<SidebarCounts> get_sidebar_counts(AppDb& db) {
  TOLVY_ASSIGN(auto lock, db.lock());
  return catalogue::query_sidebar_counts(lock.conn());
}

Result<LibraryStats> get_stats(AppDb& db) {
  TOLVY_ASSIGN(auto lock, db.lock());
  return catalogue::query_library_stats(lock.conn());
}

Result<CollectionStats> get_collection_stats(AppDb& db) {
  TOLVY_ASSIGN(auto lock, db.lock());
  return catalogue::query_collection_stats(lock.conn());
}

Result<FolderFileCounts> get_folder_file_counts(const std::vector<std::string>& paths, AppDb& db) {
  TOLVY_ASSIGN(auto lock, db.lock());
  return catalogue::query_folder_file_counts(lock.conn(), paths);
}

}  // namespace tolvy::commands
