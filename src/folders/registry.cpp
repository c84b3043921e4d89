#include "folders/registry.h"

#include <algorithm>
#include <optional>

#include "folders/exclusions.h"
#include "folders/mount_place.h"
#include "folders/source_identity.h"
#include "folders/source_paths.h"
#include "paths/byte_names.h"
#include "paths/canonical.h"
#include "paths/held_path.h"

namespace tolvy::folders {
namespace {

constexpr const char* kLoadSql = "SELECT id, path FROM folders";
constexpr const char* kListSql = "SELECT id, path, added_at FROM folders ORDER BY added_at DESC";
constexpr const char* kFolderPathSql = "SELECT path FROM folders WHERE id = ?1";
constexpr const char* kInsertSql = "INSERT INTO folders (path, added_at) VALUES (?1, ?2)";
constexpr const char* kMoveFilesSql = "UPDATE files SET folder_id = ?1 WHERE folder_id = ?2";
constexpr const char* kDeleteFolderSql = "DELETE FROM folders WHERE id = ?1";


Error inside_excluded(const std::string& excluded) {
  return err("This folder is inside excluded folder " + file_name_str(excluded) +
             ". Bring it back in Settings → Excluded Folders");
}

// The excluded folder with the shortest path that strictly contains `path`
// (the first met on a tie), or nullptr.
const std::string* outermost_excluded_around(const std::string& path, const std::vector<std::string>& excluded) {
  const std::string* best = nullptr;
  for (const auto& e : excluded) {
    if (is_strictly_inside(path, e) && (best == nullptr || e.size() < best->size())) best = &e;
  }
  return best;
}

bool contains(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// A folder as the file system knows it: canonical path (stored form) and
// device and inode. Absent for a path that does not resolve.
struct OnDisk {
  std::string canonical;
  paths::FileIdentity identity;
  std::optional<MountPlace> place;  // where it lies in its file system
};

std::optional<OnDisk> on_disk(const std::string& stored) {
  auto resolved = paths::canonical_path(paths::disk_from_stored(stored));
  if (!resolved.ok()) return std::nullopt;
  auto identity = paths::identity_of(resolved.value());
  if (!identity) return std::nullopt;
  return OnDisk{paths::stored_from_disk(resolved.value()), *identity, mount_place(resolved.value())};
}

// How the picked folder stands to one source on disk, whatever either's
// spelling ("/x//real", "/x/real/", a link to it): the same folder, a folder
// inside it (with the rest of the path below it), or neither.
struct Relation {
  bool same = false;
  std::optional<std::string> below;  // the part after the source, "/..." form
};

Relation relation(const OnDisk& picked, const OnDisk& source) {
  Relation r;
  if (picked.identity == source.identity || picked.canonical == source.canonical) {
    r.same = true;
    return r;
  }
  if (is_strictly_inside(picked.canonical, source.canonical)) {
    std::string rest = picked.canonical.substr(source.canonical.size());
    if (rest.empty() || rest.front() != '/') rest.insert(rest.begin(), '/');
    r.below = std::move(rest);
    return r;
  }
  // Shown elsewhere by a bind mount: inside by where it lies on its device.
  std::string rest;
  if (picked.place && source.place && place_inside(*picked.place, *source.place, &rest))
    r.below = paths::stored_from_disk(rest);
  return r;
}

// `source` spelled as stored, followed by `below`.
std::string respell(const std::string& source, const std::string& below) {
  std::string base = source;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + below;
}

constexpr const char* kRespellFilesSql =
    "UPDATE files SET folder_id = ?1, path = ?2 || substr(path, length(?3) + 1) "
    "WHERE folder_id = ?4 AND substr(path, 1, length(?3)) = ?3";

// Sources inside the new one on disk but not by their spelling (reached
// through a link, or spelled with doubled separators): absorbed like nested
// ones, their rows re-spelled under the new source. Returns their paths.
Result<std::vector<std::string>> absorb_respelled_folders(db::Connection& conn, std::int64_t source_id,
                                                          const std::string& path, const OnDisk& here) {
  TOLVY_ASSIGN(auto sources, load_folders(conn));
  TOLVY_ASSIGN(auto move_files, conn.prepare(kRespellFilesSql));
  TOLVY_ASSIGN(auto delete_folder, conn.prepare(kDeleteFolderSql));
  std::vector<std::string> absorbed;
  for (auto& s : sources) {
    if (s.id == source_id) continue;
    const auto there = on_disk(s.path);
    if (!there) continue;
    const Relation r = relation(*there, here);
    if (!r.below) continue;
    // Its rows move over under the new source's spelling, as a scan of the
    // new source would name them.
    TOLVY_TRY(move_files.reset());
    move_files.bind(1, source_id).bind(2, respell(path, *r.below)).bind(3, s.path).bind(4, s.id);
    TOLVY_TRY(move_files.run());
    TOLVY_TRY(delete_folder.reset());
    delete_folder.bind(1, s.id);
    TOLVY_TRY(delete_folder.run());
    absorbed.push_back(std::move(s.path));
  }
  return absorbed;
}

}  // namespace

Result<std::vector<FolderEntry>> load_folders(db::Connection& conn) {
  TOLVY_ASSIGN(auto st, conn.prepare(kLoadSql));
  return db::query_rows(st, [](db::Statement& row) -> Result<FolderEntry> {
    FolderEntry e;
    TOLVY_ASSIGN(e.id, row.get_i64(0));
    TOLVY_ASSIGN(e.path, row.get_text(1));
    return e;
  });
}

Result<std::vector<FolderDto>> list_folders(db::Connection& conn) {
  TOLVY_ASSIGN(auto st, conn.prepare(kListSql));
  return db::query_rows(st, [](db::Statement& row) -> Result<FolderDto> {
    FolderDto f;
    TOLVY_ASSIGN(f.id, row.get_i64(0));
    TOLVY_ASSIGN(f.path, row.get_text(1));
    TOLVY_ASSIGN(f.added_at, row.get_i64(2));
    return f;
  });
}

Result<std::string> folder_path(db::Connection& conn, std::int64_t folder_id) {
  TOLVY_ASSIGN(auto st, conn.prepare(kFolderPathSql));
  st.bind(1, folder_id);
  return db::query_row(st, [](db::Statement& row) { return row.get_text(0); });
}

Result<AddFolderResult> register_folder(db::Connection& conn, const std::string& picked, std::int64_t now) {
  TOLVY_ASSIGN(const std::string path, trim_picked_folder(picked));
  TOLVY_ASSIGN(auto tx, db::Transaction::begin(conn));
  TOLVY_ASSIGN(const auto sources, load_folders(conn));
  TOLVY_ASSIGN(const auto excluded, load_excluded_folders(conn));

  // The same folder under its own spelling, or under another one.
  const auto here = on_disk(path);
  std::vector<std::optional<OnDisk>> sources_on_disk;
  for (const auto& source : sources) sources_on_disk.push_back(here ? on_disk(source.path) : std::nullopt);
  const FolderEntry* same = nullptr;
  for (std::size_t i = 0; i < sources.size() && same == nullptr; ++i)
    if (sources[i].path == path) same = &sources[i];
  for (std::size_t i = 0; i < sources.size() && same == nullptr; ++i)
    if (here && sources_on_disk[i] && relation(*here, *sources_on_disk[i]).same) same = &sources[i];
  if (same != nullptr) {
    // Adding an excluded source again is how the user brings it back.
    if (!contains(excluded, same->path)) return err(kAlreadyAdded);
    TOLVY_TRY(include_folder(conn, same->path));
    TOLVY_TRY(record_source_identity(conn, same->path));
    TOLVY_TRY(tx.commit());
    AddFolderResult r;
    r.kind = AddFolderResult::Kind::Added;
    r.folder_id = same->id;
    return r;
  }

  // Inside a source: an area of the outermost one that holds it, spelled as
  // that source is, since its rows are kept under the source's spelling.
  const FolderEntry* outer = nullptr;
  std::string area = path;
  for (const auto& source : sources) {
    if (is_strictly_inside(path, source.path) && (outer == nullptr || source.path.size() < outer->path.size()))
      outer = &source;
  }
  if (outer == nullptr && here) {
    std::size_t outer_depth = 0;
    for (std::size_t i = 0; i < sources.size(); ++i) {
      if (!sources_on_disk[i]) continue;
      const Relation r = relation(*here, *sources_on_disk[i]);
      if (!r.below) continue;
      const std::size_t depth = sources_on_disk[i]->canonical.size();
      if (outer == nullptr || depth < outer_depth) {
        outer = &sources[i];
        outer_depth = depth;
        area = respell(sources[i].path, *r.below);
      }
    }
  }
  // A folder inside an excluded one is refused whether or not a source holds
  // it: as a new source it would scan empty, its root pruned by the exclusion.
  if (const std::string* around = outermost_excluded_around(area, excluded)) return inside_excluded(*around);
  TOLVY_ASSIGN(const bool was_excluded, include_folder(conn, area));

  if (outer != nullptr) {
    TOLVY_TRY(tx.commit());
    AddFolderResult r;
    r.kind = was_excluded ? AddFolderResult::Kind::InsideRestored : AddFolderResult::Kind::Inside;
    r.folder_id = outer->id;
    r.root_path = outer->path;
    r.path = area;
    return r;
  }

  TOLVY_ASSIGN(auto insert, conn.prepare(kInsertSql));
  insert.bind(1, path).bind(2, now);
  TOLVY_TRY(insert.run());
  const std::int64_t id = conn.last_insert_rowid();
  TOLVY_ASSIGN(auto absorbed, absorb_nested_folders(conn, id, path));
  if (here) {
    TOLVY_ASSIGN(auto respelled, absorb_respelled_folders(conn, id, path, *here));
    absorbed.insert(absorbed.end(), respelled.begin(), respelled.end());
    std::sort(absorbed.begin(), absorbed.end());
  }
  TOLVY_TRY(record_source_identity(conn, path));
  TOLVY_TRY(tx.commit());
  AddFolderResult r;
  r.kind = AddFolderResult::Kind::Added;
  r.folder_id = id;
  r.absorbed = std::move(absorbed);
  return r;
}

Result<std::vector<std::string>> absorb_nested_folders(db::Connection& conn, std::int64_t source_id,
                                                       const std::string& path) {
  TOLVY_ASSIGN(auto sources, load_folders(conn));
  std::vector<FolderEntry> nested;
  for (auto& s : sources) {
    if (s.id != source_id && is_strictly_inside(s.path, path)) nested.push_back(std::move(s));
  }
  std::sort(nested.begin(), nested.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.path < b.path; });

  TOLVY_ASSIGN(auto move_files, conn.prepare(kMoveFilesSql));
  TOLVY_ASSIGN(auto delete_folder, conn.prepare(kDeleteFolderSql));
  std::vector<std::string> absorbed;
  for (auto& n : nested) {
    TOLVY_TRY(move_files.reset());
    move_files.bind(1, source_id).bind(2, n.id);
    TOLVY_TRY(move_files.run());
    TOLVY_TRY(delete_folder.reset());
    delete_folder.bind(1, n.id);
    TOLVY_TRY(delete_folder.run());
    absorbed.push_back(std::move(n.path));
  }
  return absorbed;
}

Result<std::uint64_t> merge_nested_folders(db::Connection& conn) {
  TOLVY_ASSIGN(const auto sources, load_folders(conn));
  std::vector<const FolderEntry*> outermost;
  for (const auto& s : sources) {
    const bool nested = std::any_of(sources.begin(), sources.end(),
                                    [&](const FolderEntry& o) { return is_strictly_inside(s.path, o.path); });
    if (!nested) outermost.push_back(&s);
  }
  if (outermost.size() == sources.size()) return std::uint64_t{0};

  TOLVY_ASSIGN(auto tx, db::Transaction::begin(conn));
  std::uint64_t total = 0;
  for (const FolderEntry* s : outermost) {
    TOLVY_ASSIGN(const auto absorbed, absorb_nested_folders(conn, s->id, s->path));
    total += absorbed.size();
  }
  TOLVY_TRY(tx.commit());
  return total;
}

}  // namespace tolvy::folders
