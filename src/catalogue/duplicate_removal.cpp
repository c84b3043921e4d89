#include "catalogue/duplicate_removal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <array>
#include <memory>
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

// One file of a group as the kept-copy check reads it: its path, the seven
// metrics that make two files copies of one sample, and the size and
// modification time its file had when it was last scanned.
struct CopyFacts {
  std::string path;
  std::array<std::optional<double>, 7> metrics;
  std::optional<std::int64_t> size;
  std::optional<std::int64_t> mtime_ns;
};

constexpr const char* kCopyFactsSql =
    "SELECT path, duration, file_size, channels, bit_depth, sample_rate, peak_abs, rms_total, file_size, "
    "file_mtime_ns FROM files WHERE id = ?1";

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

// The row of `id`; nullopt when there is none or it cannot be read.
Result<std::optional<CopyFacts>> read_copy(db::Statement& st, std::int64_t id) {
  TOLVY_TRY(st.reset());
  st.bind(1, id);
  std::optional<CopyFacts> out;
  TOLVY_TRY(db::for_each_row(st, [&](db::Statement& row) -> Status {
    auto path = row.get_text(0);
    if (!path.ok()) return {};
    CopyFacts facts;
    facts.path = std::move(path).value();
    for (int i = 0; i < 7; ++i) {
      auto v = row.get_opt_f64(i + 1);
      if (v.ok()) facts.metrics[static_cast<std::size_t>(i)] = v.value();
    }
    if (auto size = row.get_opt_i64(8); size.ok()) facts.size = size.value();
    if (auto mtime = row.get_opt_i64(9); mtime.ok()) facts.mtime_ns = mtime.value();
    out = std::move(facts);
    return {};
  }));
  return out;
}

// The same sample as the duplicate list groups them: all seven metrics
// stored and exactly equal.
bool same_sample(const CopyFacts& a, const CopyFacts& b) {
  for (std::size_t i = 0; i < a.metrics.size(); ++i)
    if (!a.metrics[i] || !b.metrics[i] || *a.metrics[i] != *b.metrics[i]) return false;
  return true;
}

// What stands at a kept copy's path now, the last component not followed.
struct OnDisk {
  paths::FileIdentity file;
  std::int64_t size = 0;
  std::optional<std::int64_t> mtime_ns;
  bool operator==(const OnDisk&) const = default;
};

// The regular file at the stored path `path`; else why there is none.
Result<OnDisk> regular_file_at(const std::string& path) {
  const std::string disk = paths::disk_from_stored(path);
  struct statx sx {};
  if (disk.find('\0') != std::string::npos ||
      ::statx(AT_FDCWD, disk.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
              STATX_TYPE | STATX_INO | STATX_SIZE | STATX_MTIME, &sx) != 0)
    return err("is not on disk");
  if (S_ISLNK(sx.stx_mode)) return err("is a symbolic link, not a regular file");
  if (!S_ISREG(sx.stx_mode)) return err("is not a regular file");
  OnDisk out{{makedev(sx.stx_dev_major, sx.stx_dev_minor), sx.stx_ino}, static_cast<std::int64_t>(sx.stx_size),
             std::nullopt};
  std::int64_t ns = 0;
  if (sx.stx_mtime.tv_sec >= 0 && !__builtin_mul_overflow(sx.stx_mtime.tv_sec, kNanosPerSecond, &ns) &&
      !__builtin_add_overflow(ns, static_cast<std::int64_t>(sx.stx_mtime.tv_nsec), &ns))
    out.mtime_ns = ns;
  return out;
}

// What the disk step of one group may rely on: the kept copy and its file
// as checked, or why none of its survivors is one.
struct KeptCopy {
  std::optional<OnDisk> file;
  std::string path;
  std::string missing;
};

// A group's copies leave the disk only while one of its survivors stays
// there: a survivor this request does not delete, in the library, the same
// sample as every copy, and on disk the very file its row describes (a
// regular file, not a link, of the size and modification time the last scan
// stored) that is none of the copies being removed. The reason of the first
// survivor is kept when none qualifies.
Result<KeptCopy> find_kept_copy(db::Statement& st, const DuplicateDeleteGroup& group,
                                const std::unordered_set<std::int64_t>& doomed) {
  std::vector<CopyFacts> copies;
  std::vector<paths::FileIdentity> copy_files;
  for (auto id : group.delete_ids) {
    TOLVY_ASSIGN(auto copy, read_copy(st, id));
    if (!copy) continue;  // no row: nothing of it is on disk to remove
    if (auto file = paths::identity_of(paths::disk_from_stored(copy->path))) copy_files.push_back(*file);
    copies.push_back(std::move(*copy));
  }
  KeptCopy out;
  auto reason = [&](std::string text) {
    if (out.missing.empty()) out.missing = std::move(text);
  };
  for (auto id : group.survivor_ids) {
    const std::string by_id = "The kept copy with id " + std::to_string(id);
    if (doomed.contains(id)) {
      reason(by_id + " is being removed as well");
      continue;
    }
    TOLVY_ASSIGN(auto kept, read_copy(st, id));
    if (!kept) {
      reason(by_id + " is not in the library");
      continue;
    }
    const std::string by_path = "The kept copy '" + kept->path + "'";
    auto on_disk = regular_file_at(kept->path);
    if (!on_disk.ok()) {
      reason(by_path + " " + on_disk.error());
      continue;
    }
    if (std::find(copy_files.begin(), copy_files.end(), on_disk->file) != copy_files.end()) {
      reason(by_path + " is the same file on disk as a copy being removed");
      continue;
    }
    if (!std::all_of(copies.begin(), copies.end(), [&](const CopyFacts& c) { return same_sample(*kept, c); })) {
      reason(by_path + " is not a copy of the same sample");
      continue;
    }
    if (!kept->size || !kept->mtime_ns || *kept->size != on_disk->size || kept->mtime_ns != on_disk->mtime_ns) {
      reason(by_path + " is no longer the file the library describes: its size or modification time changed");
      continue;
    }
    out.file = on_disk.value();
    out.path = kept->path;
    return out;
  }
  reason("No copy of the group stays");
  return out;
}

// Before each copy of a group leaves, its kept copy must still be the file
// that was checked; once it is not, the rest of the group stays.
BeforeDiskStep kept_copy_unchanged(const KeptCopy& kept) {
  auto changed = std::make_shared<bool>(false);
  return [kept, changed](const std::string&) -> std::optional<std::string> {
    if (!*changed) {
      auto now = regular_file_at(kept.path);
      *changed = !now.ok() || !(now.value() == *kept.file);
    }
    if (*changed) return "the kept copy '" + kept.path + "' changed on disk during the removal";
    return std::nullopt;
  };
}

DeleteSummary& add(DeleteSummary& total, const DeleteSummary& part) {
  total.deleted += part.deleted;
  total.missing += part.missing;
  total.failed += part.failed;
  if (part.error) total.error = part.error;
  return total;
}

}  // namespace

Result<DeleteSummary> delete_duplicates(db::Connection& conn, const std::vector<DuplicateDeleteGroup>& groups,
                                        DeleteMode mode, bool transfer, Platform& platform) {
  if (mode == DeleteMode::Permanent) return err(kPermanentRefused);

  std::vector<std::int64_t> ids;
  for (const auto& group : groups) ids.insert(ids.end(), group.delete_ids.begin(), group.delete_ids.end());
  const std::unordered_set<std::int64_t> doomed(ids.begin(), ids.end());

  // Rows only: nothing leaves the disk, so the groups go as the page sent
  // them, with or without survivors.
  if (mode == DeleteMode::LibraryOnly) {
    if (transfer) TOLVY_TRY(transfer_markup(conn, groups, doomed));
    return delete_file_rows(conn, ids, mode, platform);
  }

  // To the Trash: a group whose kept copy is not there removes nothing, its
  // copies count as failed, and it receives no markup; the other groups go.
  std::vector<DuplicateDeleteGroup> going;
  std::vector<KeptCopy> kept_copies;
  std::vector<paths::FileIdentity> kept;
  DeleteSummary refused;
  {
    TOLVY_ASSIGN(auto st, conn.prepare(kCopyFactsSql));
    for (const auto& group : groups) {
      if (group.delete_ids.empty()) continue;
      TOLVY_ASSIGN(const KeptCopy copy, find_kept_copy(st, group, doomed));
      if (!copy.file) {
        refused.failed += static_cast<std::int64_t>(group.delete_ids.size());
        refused.error = copy.missing + "; the copies of its group were not removed";
        continue;
      }
      kept.push_back(copy.file->file);
      kept_copies.push_back(copy);
      going.push_back(group);
    }
  }
  if (transfer) TOLVY_TRY(transfer_markup(conn, going, doomed));
  DeleteSummary total;
  for (std::size_t g = 0; g < going.size(); ++g) {
    TOLVY_ASSIGN(const DeleteSummary part, delete_file_rows(conn, going[g].delete_ids, mode, platform, kept,
                                                            kept_copy_unchanged(kept_copies[g])));
    add(total, part);
  }
  // A refusal is the request's own verdict, reported over any disk failure.
  add(total, refused);
  return total;
}

}  // namespace tolvy::catalogue
