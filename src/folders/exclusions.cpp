#include "folders/exclusions.h"

#include "paths/range.h"

namespace tolvy::folders {
namespace {

constexpr const char* kLoadSql = "SELECT path FROM excluded_folders";
constexpr const char* kExcludeSql =
    "INSERT INTO excluded_folders (path, excluded_at) VALUES (?1, ?2)\n"
    "             ON CONFLICT(path) DO UPDATE SET excluded_at = excluded.excluded_at";
constexpr const char* kIncludeSql = "DELETE FROM excluded_folders WHERE path = ?1";

}  // namespace

Result<std::vector<std::string>> load_excluded_folders(db::Connection& conn) {
  TOLVY_ASSIGN(auto st, conn.prepare(kLoadSql));
  return db::query_texts(st);
}

bool is_in_excluded_folder(std::string_view path, const std::vector<std::string>& excluded,
                           paths::PathStyle style) {
  for (const auto& e : excluded) {
    if (path == e || paths::in_range(paths::subtree_range(e, style), path)) return true;
  }
  return false;
}

Status exclude_folder(db::Connection& conn, const std::string& path, std::int64_t excluded_at) {
  TOLVY_ASSIGN(auto st, conn.prepare(kExcludeSql));
  st.bind(1, path).bind(2, excluded_at);
  TOLVY_TRY(st.run());
  return {};
}

Result<bool> include_folder(db::Connection& conn, const std::string& path) {
  TOLVY_ASSIGN(auto st, conn.prepare(kIncludeSql));
  st.bind(1, path);
  TOLVY_ASSIGN(const int changed, st.run());
  return changed > 0;
}

}  // namespace tolvy::folders
