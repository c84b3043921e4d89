/*
 * Reads and changes the links between tags and files. Both link-changing operations first narrow
 * the ids to present files, outside the transaction, and return early when none is left. The
 * writes then run in one transaction with statements that are prepared once and reset before each
 * use, and an error returns before the commit is reached.
 */
#include "catalogue/tags.h"

#include <algorithm>

#include "catalogue/id_lists.h"
#include "catalogue/tag_names.h"

namespace tolvy::catalogue {
namespace {

constexpr const char* kNoTags = "No tags were given";
constexpr const char* kNoFiles = "No files were selected";

// Reads columns by position, so a query using it must select id, name and count in that order.
Result<TagCount> read_tag_count(const db::Statement& row) {
  TagCount t;
  TOLVY_ASSIGN(t.id, row.get_i64(0));
  TOLVY_ASSIGN(t.name, row.get_text(1));
  TOLVY_ASSIGN(t.count, row.get_i64(2));
  return t;
}

}  // namespace

Result<std::vector<TagCount>> list_tags(db::Connection& conn) {
  // The inner join drops tags without links, so no count in the answer is zero.
  TOLVY_ASSIGN(auto st, conn.prepare("SELECT t.id, t.name, COUNT(ft.file_id) FROM tags t "
                                     "JOIN file_tags ft ON ft.tag_id = t.id GROUP BY t.id, t.name "
                                     "ORDER BY COUNT(ft.file_id) DESC, t.name"));
  return db::query_rows(st, read_tag_count);
}

Result<std::vector<TagCount>> add_tags_to_files(db::Connection& conn, const std::vector<std::int64_t>& ids,
                                                const std::vector<std::string>& names) {
  std::vector<std::string> accepted;
  for (const auto& name : names) {
    TOLVY_ASSIGN(auto normalized, accept_tag_name(name));
    // Duplicates are judged after normalising, so "Kick" and " kick " give one entry. The search
    // is linear to keep the given order.
    if (std::find(accepted.begin(), accepted.end(), normalized) == accepted.end())
      accepted.push_back(std::move(normalized));
  }
  if (accepted.empty()) return err(kNoTags);
  if (ids.empty()) return err(kNoFiles);

  TOLVY_ASSIGN(auto present, existing_file_ids(conn, ids));
  // Without a present file no tag is created, not even a new one.
  if (present.empty()) return std::vector<TagCount>{};

  TOLVY_ASSIGN(auto tx, db::Transaction::begin(conn));
  std::vector<TagCount> answer;
  {
    // An existing name leaves its row untouched, so the same step serves new and known tags.
    TOLVY_ASSIGN(auto insert, conn.prepare("INSERT INTO tags (name, created_at) VALUES (?1, strftime('%s','now')) "
                                           "ON CONFLICT(name) DO NOTHING"));
    // The id is read back by name because an insert that did nothing yields no new row id.
    TOLVY_ASSIGN(auto lookup, conn.prepare("SELECT id FROM tags WHERE name = ?1"));
    // A link that would break a uniqueness constraint is skipped without failing the statement, so
    // tagging can be repeated.
    TOLVY_ASSIGN(auto link, conn.prepare("INSERT OR IGNORE INTO file_tags (file_id, tag_id) VALUES (?1, ?2)"));
    TOLVY_ASSIGN(auto count, conn.prepare("SELECT COUNT(*) FROM file_tags WHERE tag_id = ?1"));
    for (const auto& name : accepted) {
      // SQLite refuses new bindings on a statement that was stepped and not reset, so each reuse
      // starts with a reset.
      TOLVY_TRY(insert.reset());
      insert.bind(1, name);
      TOLVY_TRY(insert.run());

      TOLVY_TRY(lookup.reset());
      lookup.bind(1, name);
      TOLVY_ASSIGN(auto tag_id, db::query_row(lookup, [](db::Statement& r) { return r.get_i64(0); }));

      for (auto file_id : present) {
        TOLVY_TRY(link.reset());
        link.bind(1, file_id).bind(2, tag_id);
        TOLVY_TRY(link.run());
      }

      // Counted after the linking loop, so the number includes the new links as well as those of
      // files outside `ids`.
      TOLVY_TRY(count.reset());
      count.bind(1, tag_id);
      TOLVY_ASSIGN(auto linked, db::query_row(count, [](db::Statement& r) { return r.get_i64(0); }));
      answer.push_back(TagCount{tag_id, name, linked});
    }
  }
  TOLVY_TRY(tx.commit());
  return answer;
}

Status remove_tag_from_files(db::Connection& conn, const std::vector<std::int64_t>& ids, std::int64_t tag_id) {
  if (ids.empty()) return {};
  // Files marked missing keep their links, so a tag carried only by a missing file is not dropped
  // below.
  TOLVY_ASSIGN(auto present, existing_file_ids(conn, ids));
  if (present.empty()) return {};

  TOLVY_ASSIGN(auto tx, db::Transaction::begin(conn));
  {
    TOLVY_ASSIGN(auto unlink, conn.prepare("DELETE FROM file_tags WHERE tag_id = ?1 AND file_id = ?2"));
    for (auto file_id : present) {
      TOLVY_TRY(unlink.reset());
      unlink.bind(1, tag_id).bind(2, file_id);
      TOLVY_TRY(unlink.run());
    }
  }
  // Must follow the unlinking, since it deletes only when no link is left, and it precedes the
  // commit so both changes take effect together.
  TOLVY_TRY(delete_tag_if_orphaned(conn, tag_id));
  return tx.commit();
}

Result<int> delete_tag_if_orphaned(db::Connection& conn, std::int64_t tag_id) {
  // Both uses of ?1 refer to the same parameter, so a single bind fills them.
  TOLVY_ASSIGN(auto st, conn.prepare("DELETE FROM tags WHERE id = ?1 AND NOT EXISTS "
                                     "(SELECT 1 FROM file_tags WHERE tag_id = ?1)"));
  st.bind(1, tag_id);
  return st.run();
}

}  // namespace tolvy::catalogue
