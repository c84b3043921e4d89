#include "catalogue/duplicate_removal.h"

#include <optional>
#include <string>
#include <unordered_set>

#include "catalogue/file_delete.h"
#include "paths/byte_names.h"
#include "util/unicode.h"

namespace tolvy::catalogue {
namespace {

constexpr const char* kPermanentRefused = "Duplicates can only be removed from the library or moved to the trash";

constexpr std::string_view kNoCategory = "none";

// What the copies to remove carry over to the survivors of their group.
struct MarkupTransfer {
  bool favorite = false;
  std::optional<std::string> comment;
  std::optional<std::string> category;
};

// Present survivors in the order given, leaving out every id this request
// deletes: markup given to a file that is about to go would be lost with it.
Result<std::vector<std::int64_t>> present_survivors(db::Connection& conn, const DuplicateDeleteGroup& group,
                                                    const std::unordered_set<std::int64_t>& doomed) {
  TOLVY_ASSIGN(auto st, conn.prepare("SELECT id FROM files WHERE id IN (" +
                                     db::placeholders(group.survivor_ids.size(), ",") + ") AND is_missing = 0"));
  for (auto id : group.survivor_ids) st.push(id);
  std::unordered_set<std::int64_t> present;
  TOLVY_TRY(db::for_each_row(st, [&](db::Statement& row) -> Status {
    if (auto id = row.get_i64(0); id.ok()) present.insert(id.value());
    return {};
  }));
  std::vector<std::int64_t> survivors;
  for (auto id : group.survivor_ids)
    if (present.contains(id) && !doomed.contains(id)) survivors.push_back(id);
  return survivors;
}

// The group's markup, gathered in the order of its deleteIds; a file whose
// row cannot be read contributes nothing.
Result<MarkupTransfer> gather_markup(db::Connection& conn, const std::vector<std::int64_t>& delete_ids) {
  MarkupTransfer m;
  TOLVY_ASSIGN(auto st, conn.prepare("SELECT is_favorite, comment, category FROM files WHERE id = ?1"));
  for (auto id : delete_ids) {
    TOLVY_TRY(st.reset());
    st.bind(1, id);
    TOLVY_TRY(db::for_each_row(st, [&](db::Statement& row) -> Status {
      auto favorite = row.get_i64(0);
      auto comment = row.get_opt_text(1);
      auto category = row.get_opt_text(2);
      if (!favorite.ok() || !comment.ok() || !category.ok()) return {};
      if (favorite.value() != 0) m.favorite = true;
      if (!m.comment && comment.value() && !unicode::trim_white_space(*comment.value()).empty())
        m.comment = std::move(comment.value());
      if (!m.category && category.value() && !category.value()->empty() && *category.value() != kNoCategory)
        m.category = std::move(category.value());
      return {};
    }));
  }
  return m;
}

Status give_markup(db::Connection& conn, std::int64_t survivor, const std::vector<std::int64_t>& delete_ids,
                   const MarkupTransfer& m) {
  {
    TOLVY_ASSIGN(auto tags, conn.prepare("INSERT OR IGNORE INTO file_tags (file_id, tag_id) SELECT ?1, tag_id FROM "
                                         "file_tags WHERE file_id IN (" +
                                         db::placeholders(delete_ids.size(), ",") + ")"));
    tags.push(survivor);
    for (auto id : delete_ids) tags.push(id);
    TOLVY_TRY(tags.run());
  }
  if (m.favorite) {
    TOLVY_ASSIGN(auto st, conn.prepare("UPDATE files SET is_favorite = 1 WHERE id = ?1"));
    st.bind(1, survivor);
    TOLVY_TRY(st.run());
  }
  if (m.comment) {
    TOLVY_ASSIGN(auto st,
                 conn.prepare("UPDATE files SET comment = ?1 WHERE id = ?2 AND (comment IS NULL OR comment = '')"));
    st.bind(1, *m.comment).bind(2, survivor);
    TOLVY_TRY(st.run());
  }
  if (m.category) {
    TOLVY_ASSIGN(auto st, conn.prepare("UPDATE files SET category = ?1, classified_by = NULL WHERE id = ?2 AND "
                                       "(category IS NULL OR category = 'none')"));
    st.bind(1, *m.category).bind(2, survivor);
    TOLVY_TRY(st.run());
  }
  return {};
}

// Carries every group's markup over in one transaction: all of it or none.
Status transfer_markup(db::Connection& conn, const std::vector<DuplicateDeleteGroup>& groups,
                       const std::unordered_set<std::int64_t>& doomed) {
  TOLVY_ASSIGN(auto tx, db::Transaction::begin(conn));
  for (const auto& group : groups) {
    if (group.delete_ids.empty() || group.survivor_ids.empty()) continue;
    TOLVY_ASSIGN(auto survivors, present_survivors(conn, group, doomed));
    if (survivors.empty()) continue;
    TOLVY_ASSIGN(auto markup, gather_markup(conn, group.delete_ids));
    for (auto survivor : survivors) TOLVY_TRY(give_markup(conn, survivor, group.delete_ids, markup));
  }
  return tx.commit();
}

// The files on disk that stay: those of every survivor this request does not
// delete. A copy that is one of them on disk (the same file listed twice) is
// refused rather than taking the survivor with it.
Result<std::vector<paths::FileIdentity>> kept_files(db::Connection& conn,
                                                    const std::vector<DuplicateDeleteGroup>& groups,
                                                    const std::unordered_set<std::int64_t>& doomed) {
  std::vector<paths::FileIdentity> kept;
  TOLVY_ASSIGN(auto st, conn.prepare("SELECT path FROM files WHERE id = ?1"));
  for (const auto& group : groups) {
    if (group.delete_ids.empty()) continue;
    for (auto id : group.survivor_ids) {
      if (doomed.contains(id)) continue;
      TOLVY_TRY(st.reset());
      st.bind(1, id);
      TOLVY_TRY(db::for_each_row(st, [&](db::Statement& row) -> Status {
        auto path = row.get_text(0);
        if (!path.ok()) return {};
        if (auto identity = paths::identity_of(paths::disk_from_stored(path.value()))) kept.push_back(*identity);
        return {};
      }));
    }
  }
  return kept;
}

}  // namespace

Result<DeleteSummary> delete_duplicates(db::Connection& conn, const std::vector<DuplicateDeleteGroup>& groups,
                                        DeleteMode mode, bool transfer, Platform& platform) {
  if (mode == DeleteMode::Permanent) return err(kPermanentRefused);

  std::vector<std::int64_t> ids;
  for (const auto& group : groups) ids.insert(ids.end(), group.delete_ids.begin(), group.delete_ids.end());

  const std::unordered_set<std::int64_t> doomed(ids.begin(), ids.end());
  if (transfer) TOLVY_TRY(transfer_markup(conn, groups, doomed));
  std::vector<paths::FileIdentity> kept;
  if (mode != DeleteMode::LibraryOnly) {
    TOLVY_ASSIGN(kept, kept_files(conn, groups, doomed));
  }
  return delete_file_rows(conn, ids, mode, platform, kept);
}

}  // namespace tolvy::catalogue
