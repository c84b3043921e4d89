#include "tempos/passes.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "drum_classifier/category.h"
#include "paths/relative.h"
#include "paths/utf8.h"
#include "tempos/pack_rules.h"

namespace tolvy::tempos {

using db::Connection;
using db::for_each_row;
using db::query_row;
using db::Statement;
using db::Transaction;

namespace {

namespace dc = drum_classifier;

constexpr const char* kClearTempoSql = "UPDATE files SET bpm = NULL, bpm_source = NULL WHERE id = ?1";

// Clears the tempo and its source of every row in `ids`.
Status clear_tempos(Connection& conn, const std::vector<std::int64_t>& ids) {
  if (ids.empty()) return {};
  TOLVY_ASSIGN(auto clear, conn.prepare(kClearTempoSql));
  for (const auto id : ids) {
    (void)clear.reset();
    clear.bind(1, id);
    TOLVY_TRY(clear.run());
  }
  return {};
}
// Only rows with a tempo take part, so the gate looks among them alone,
// through the tempo index, rather than walking a library without audio
// tempos to its end.
constexpr const char* kAudioGateSql = "SELECT 1 FROM files WHERE bpm IS NOT NULL AND bpm_source = 'audio' LIMIT 1";
constexpr const char* kOctaveRowsSql =
    "SELECT f.id, f.path, f.bpm, f.bpm_source, f.duration, folders.path FROM files f JOIN folders ON "
    "folders.id = f.folder_id WHERE f.bpm IS NOT NULL";
constexpr const char* kSetTempoSql = "UPDATE files SET bpm = ?1 WHERE id = ?2";

// Writes each (id, tempo) pair's tempo, leaving its source as it is.
Status set_tempos(Connection& conn, const std::vector<std::pair<std::int64_t, double>>& updates) {
  if (updates.empty()) return {};
  TOLVY_ASSIGN(auto set, conn.prepare(kSetTempoSql));
  for (const auto& [id, bpm] : updates) {
    (void)set.reset();
    set.bind(1, bpm).bind(2, id);
    TOLVY_TRY(set.run());
  }
  return {};
}

std::string invalid_utf8_error(const Statement& st, int col) {
  const char* name = sqlite3_column_name(st.raw(), col);
  return "Invalid UTF-8 text at index: " + std::to_string(col) + ", name: " + (name ? name : "");
}

std::string trimmed_folder(std::string_view folder_prefix) {
  while (!folder_prefix.empty() && (folder_prefix.back() == '/' || folder_prefix.back() == '\\'))
    folder_prefix.remove_suffix(1);
  return std::string(folder_prefix);
}

// A text column that must hold well-formed UTF-8: anything else is a column
// error that ends the pass, like a value of the wrong type. The text is left
// in the statement's buffer (valid until the next step), since one pass reads
// every row of the library but keeps few; only a wrong type goes through the
// copying reader, for its error.
Result<std::string_view> utf8_view(const Statement& st, int col) {
  if (st.column_type(col) != SQLITE_TEXT) {
    TOLVY_TRY(st.get_text(col));
  }
  const std::string_view text = st.text_view(col);
  if (!paths::is_valid_utf8(text)) return err(invalid_utf8_error(st, col));
  return text;
}

// The same for a column that may also be NULL.
Result<std::optional<std::string_view>> opt_utf8_view(const Statement& st, int col) {
  const int type = st.column_type(col);
  if (type == SQLITE_NULL) return std::optional<std::string_view>{};
  if (type != SQLITE_TEXT) {
    TOLVY_TRY(st.get_opt_text(col));
  }
  TOLVY_ASSIGN(const std::string_view text, utf8_view(st, col));
  return std::optional<std::string_view>(text);
}

// Folder texts looked up by view, without a string per row.
struct FolderHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// The audio rows of one pack, in query order, and its first row's source
// folder (every row of a pack has the same one, as source folders never nest).
struct AudioPack {
  std::string source_folder;
  std::vector<std::int64_t> ids;
  std::vector<AudioTempoRow> tempos;
};

bool is_drum_code(std::string_view code) {
  return std::any_of(dc::kDrumCategories.begin(), dc::kDrumCategories.end(),
                     [&](dc::DrumCategory c) { return dc::drum_category_code(c) == code; });
}

// Finds the path tempos that the re-check clears and, when asked, the rows the
// one-shot clearing may change.
constexpr const char* kPathTempoAnySql = "SELECT 1 FROM files WHERE bpm IS NOT NULL AND bpm_source = 'path' LIMIT 1";
constexpr const char* kPathTempoPathsSql = "SELECT path FROM files WHERE bpm IS NOT NULL AND bpm_source = 'path'";
constexpr const char* kAllRowsSql = "SELECT id, path, bpm, bpm_source, category FROM files";

struct PathTempoWalk {
  bool any_path_tempo = false;
  std::vector<std::int64_t> to_clear;
  std::vector<std::int64_t> oneshot_candidates;
};

// A library without a path tempo is not walked, so no row's values can fail
// it. Otherwise every row is read once, its columns checked in order, and a
// folder becomes a pack at its first path tempo.
Result<PathTempoWalk> walk_path_tempos(Connection& conn, bool want_oneshots) {
  PathTempoWalk out;
  {
    TOLVY_ASSIGN(auto any, conn.prepare(kPathTempoAnySql));
    TOLVY_ASSIGN(out.any_path_tempo, any.step());
    if (!out.any_path_tempo) return out;
  }

  // Every row in table order, its texts in one buffer (a string per row would
  // cost an allocation for most of a library's rows): which folders are packs
  // is known only at the end. Of a path only the file name is kept, as the
  // rule reads nothing else of it.
  struct Kept {
    std::int64_t id;
    double bpm;
    std::size_t name_at;
    std::uint32_t folder;
    std::uint32_t name_size;
    std::uint32_t source_size;  // the source text follows the name
    bool has_bpm;
    bool has_source;
  };
  std::unordered_map<std::string, std::uint32_t, FolderHash, std::equal_to<>> folders;
  std::vector<std::string_view> folder_names;
  std::vector<bool> is_pack;
  std::vector<Kept> kept;
  std::string texts;
  {
    // Neighbouring rows mostly share a folder, so the last one's answer is
    // kept rather than hashing every path again.
    std::string last_folder;
    std::uint32_t last_index = 0;
    bool have_last = false;
    TOLVY_ASSIGN(auto st, conn.prepare(kAllRowsSql));
    Status walked = for_each_row(st, [&](Statement& row) -> Status {
      TOLVY_ASSIGN(const std::int64_t id, row.get_i64(0));
      TOLVY_ASSIGN(const std::string_view path, utf8_view(row, 1));
      TOLVY_ASSIGN(const std::optional<double> bpm, row.get_opt_f64(2));
      TOLVY_ASSIGN(const std::optional<std::string_view> source, opt_utf8_view(row, 3));
      const std::string_view folder = split_folder_and_stem(path).folder;
      if (!have_last || folder != last_folder) {
        auto it = folders.find(folder);
        if (it == folders.end()) {
          it = folders.emplace(std::string(folder), static_cast<std::uint32_t>(folder_names.size())).first;
          folder_names.push_back(it->first);
          is_pack.push_back(false);
        }
        last_index = it->second;
        last_folder.assign(folder);
        have_last = true;
      }
      if (bpm && source == "path") is_pack[last_index] = true;
      // A category that is not text is no drum's, never an error.
      if (want_oneshots && bpm && (source == "path" || source == "acid" || source == "audio") &&
          row.column_type(4) == SQLITE_TEXT && is_drum_code(row.text_view(4))) {
        out.oneshot_candidates.push_back(id);
      }
      const std::string_view name = path.substr(folder.size());
      kept.push_back(Kept{id, bpm.value_or(0.0), texts.size(), last_index, static_cast<std::uint32_t>(name.size()),
                          static_cast<std::uint32_t>(source ? source->size() : 0), bpm.has_value(),
                          source.has_value()});
      texts.append(name);
      if (source) texts.append(*source);
      return {};
    });
    if (!walked.ok()) {
      // A path tempo whose path is unreadable is the error wherever its row
      // lies, named as the path alone; the walk's first error otherwise.
      TOLVY_ASSIGN(auto paths, conn.prepare(kPathTempoPathsSql));
      TOLVY_TRY(for_each_row(paths, [](Statement& row) -> Status {
        TOLVY_TRY(utf8_view(row, 0));
        return {};
      }));
      return std::move(walked).take_error();
    }
  }

  // Each pack's rows in table order, viewing the finished buffer.
  std::vector<std::size_t> sizes(folder_names.size(), 0);
  for (const auto& k : kept)
    if (is_pack[k.folder]) ++sizes[k.folder];
  std::vector<std::vector<PackRow>> packs(folder_names.size());
  for (std::size_t i = 0; i < packs.size(); ++i)
    if (is_pack[i]) packs[i].reserve(sizes[i]);
  const std::string_view all(texts);
  for (const auto& k : kept) {
    if (!is_pack[k.folder]) continue;
    packs[k.folder].push_back(PackRow{
        k.id, all.substr(k.name_at, k.name_size), k.has_bpm ? std::optional<double>(k.bpm) : std::nullopt,
        k.has_source ? std::optional<std::string_view>(all.substr(k.name_at + k.name_size, k.source_size))
                     : std::nullopt});
  }
  for (std::size_t i = 0; i < packs.size(); ++i) {
    if (!is_pack[i]) continue;
    auto ids = path_bpms_to_clear(folder_names[i], packs[i]);
    out.to_clear.insert(out.to_clear.end(), ids.begin(), ids.end());
  }
  return out;
}

}  // namespace

std::vector<std::string> quote_drum_codes(const std::vector<dc::DrumCategory>& codes) {
  std::vector<std::string> out;
  out.reserve(codes.size());
  for (auto c : codes) out.push_back("'" + std::string(dc::drum_category_code(c)) + "'");
  return out;
}

namespace {

// The one-shot clearing's update: a drum one-shot keeps no tempo but the
// user's. `rows` narrows it ("" for every row).
std::string oneshot_clear_sql(std::string_view rows) {
  const std::vector<dc::DrumCategory> drums(dc::kDrumCategories.begin(), dc::kDrumCategories.end());
  std::string list;
  for (const auto& q : quote_drum_codes(drums)) {
    if (!list.empty()) list += ", ";
    list += q;
  }
  return "UPDATE files SET bpm = NULL, bpm_source = NULL WHERE " + std::string(rows) +
         "bpm IS NOT NULL AND bpm_source IN ('path', 'acid', 'audio') AND category IN (" + list + ")";
}

}  // namespace

Status recheck_path_bpms(Connection& conn) {
  TOLVY_ASSIGN(const PathTempoWalk walked, walk_path_tempos(conn, false));
  return clear_tempos(conn, walked.to_clear);
}

Status clear_drum_oneshot_bpms(Connection& conn) {
  TOLVY_ASSIGN(auto st, conn.prepare(oneshot_clear_sql("")));
  TOLVY_TRY(st.run());
  return {};
}

Status correct_bpm_octaves(Connection& conn) {
  {
    TOLVY_ASSIGN(auto gate, conn.prepare(kAudioGateSql));
    TOLVY_ASSIGN(const bool any, gate.step());
    if (!any) return {};
  }

  // Known tempos by folder (no trailing separator), audio packs by prefix;
  // both keep the query's row order. Texts are read in place and checked as
  // the copying readers would; a pack keeps its first row's source folder.
  std::unordered_map<std::string, std::vector<double>, FolderHash, std::equal_to<>> known;
  std::map<std::string, AudioPack, std::less<>> audio_packs;
  {
    TOLVY_ASSIGN(auto st, conn.prepare(kOctaveRowsSql));
    TOLVY_TRY(for_each_row(st, [&](Statement& row) -> Status {
      TOLVY_ASSIGN(const std::int64_t id, row.get_i64(0));
      TOLVY_ASSIGN(const std::string_view path, utf8_view(row, 1));
      TOLVY_ASSIGN(const double bpm, row.get_f64(2));
      TOLVY_ASSIGN(const std::optional<std::string_view> source, opt_utf8_view(row, 3));
      TOLVY_ASSIGN(const std::optional<double> duration, row.get_opt_f64(4));
      TOLVY_ASSIGN(const std::string_view source_folder, utf8_view(row, 5));
      const std::string_view prefix = split_folder_and_stem(path).folder;
      if (source == "path" || source == "manual") {
        std::string_view folder = prefix;
        while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.remove_suffix(1);
        auto it = known.find(folder);
        if (it == known.end()) it = known.emplace(std::string(folder), std::vector<double>{}).first;
        it->second.push_back(bpm);
      } else if (source == "audio") {
        auto it = audio_packs.find(prefix);
        if (it == audio_packs.end()) {
          it = audio_packs.emplace(std::string(prefix), AudioPack{std::string(source_folder), {}, {}}).first;
        }
        it->second.ids.push_back(id);
        it->second.tempos.push_back({bpm, duration});
      }
      return {};
    }));
  }

  std::vector<std::pair<std::int64_t, double>> updates;
  static const std::vector<double> kNoKnown;
  for (const auto& [prefix, pack] : audio_packs) {
    const std::vector<double>* pack_known = &kNoKnown;
    for (auto folder : reference_folders(prefix, pack.source_folder)) {
      auto it = known.find(folder);
      if (it != known.end() && it->second.size() >= kOctaveMinKnown) {
        pack_known = &it->second;
        break;
      }
    }
    const auto reference =
        reference_tempo(*pack_known, genre_tempo_hint(paths::relative_to_root(prefix, pack.source_folder)));
    const auto corrected = correct_pack_tempos(pack.tempos, reference);
    for (std::size_t i = 0; i < pack.tempos.size(); ++i)
      if (std::fabs(corrected[i] - pack.tempos[i].bpm) > kOctaveWriteEpsilon)
        updates.emplace_back(pack.ids[i], corrected[i]);
  }
  return set_tempos(conn, updates);
}

namespace {

// The change list of the scan's passes: a temporary table and triggers of
// this connection (nothing is stored in the library). A row's id and path
// are listed, before and after a change, when a column that one of the
// passes reads changes; a change of the folders table lists a NULL path,
// which makes the next run whole. The mark table keeps the data version the
// last run saw, so that a write by another connection does too.
constexpr const char* kTrackingSql = R"(
CREATE TEMP TABLE IF NOT EXISTS tempo_pass_changes(id INTEGER, path TEXT, known INTEGER);
CREATE TEMP TABLE IF NOT EXISTS tempo_pass_mark(data_version INTEGER);
CREATE TEMP TRIGGER IF NOT EXISTS tempo_pass_files_insert AFTER INSERT ON main.files BEGIN
  INSERT INTO tempo_pass_changes(id, path, known)
  VALUES (new.id, new.path, new.bpm IS NOT NULL AND new.bpm_source IN ('path', 'manual'));
END;
CREATE TEMP TRIGGER IF NOT EXISTS tempo_pass_files_delete AFTER DELETE ON main.files BEGIN
  INSERT INTO tempo_pass_changes(id, path, known)
  VALUES (old.id, old.path, old.bpm IS NOT NULL AND old.bpm_source IN ('path', 'manual'));
END;
CREATE TEMP TRIGGER IF NOT EXISTS tempo_pass_files_update
AFTER UPDATE OF id, path, folder_id, bpm, bpm_source, category, duration ON main.files BEGIN
  INSERT INTO tempo_pass_changes(id, path, known)
  VALUES (old.id, old.path, (old.bpm IS NOT NULL AND old.bpm_source IN ('path', 'manual')) OR
                            (new.bpm IS NOT NULL AND new.bpm_source IN ('path', 'manual')));
  INSERT INTO tempo_pass_changes(id, path, known)
  SELECT new.id, new.path, 1 WHERE new.id IS NOT old.id OR new.path IS NOT old.path;
END;
CREATE TEMP TRIGGER IF NOT EXISTS tempo_pass_folders_insert AFTER INSERT ON main.folders BEGIN
  INSERT INTO tempo_pass_changes(id, path) VALUES (NULL, NULL);
END;
CREATE TEMP TRIGGER IF NOT EXISTS tempo_pass_folders_delete AFTER DELETE ON main.folders BEGIN
  INSERT INTO tempo_pass_changes(id, path) VALUES (NULL, NULL);
END;
CREATE TEMP TRIGGER IF NOT EXISTS tempo_pass_folders_update AFTER UPDATE ON main.folders BEGIN
  INSERT INTO tempo_pass_changes(id, path) VALUES (NULL, NULL);
END;
)";
constexpr int kTrackingTriggers = 6;
constexpr const char* kTrackingCountSql =
    "SELECT count(*) FROM temp.sqlite_master WHERE type = 'trigger' AND name IN ('tempo_pass_files_insert', "
    "'tempo_pass_files_delete', 'tempo_pass_files_update', 'tempo_pass_folders_insert', "
    "'tempo_pass_folders_delete', 'tempo_pass_folders_update')";
constexpr const char* kChangesSql = "SELECT id, path, known FROM temp.tempo_pass_changes";
constexpr const char* kForgetChangesSql = "DELETE FROM temp.tempo_pass_changes";
constexpr const char* kMarkSql = "SELECT data_version FROM temp.tempo_pass_mark";
// Beyond this many listed changes the whole passes are cheaper.
constexpr std::size_t kMostListedChanges = 200000;

// One entry of a folder: the rows lying directly in a folder are found by
// seeking through the path index, jumping over each subfolder at once.
constexpr const char* kSeekFromSql =
    "SELECT path, id, bpm, bpm_source, folder_id, duration FROM files WHERE path >= ?1 AND path < ?2 "
    "ORDER BY path LIMIT 1";
constexpr const char* kSeekAfterSql =
    "SELECT path, id, bpm, bpm_source, folder_id, duration FROM files WHERE path > ?1 AND path < ?2 "
    "ORDER BY path LIMIT 1";
// The rows with a tempo below a folder, for the packs an octave reference
// may reach.
constexpr const char* kTempoRowsBelowSql =
    "SELECT path FROM files WHERE path >= ?1 AND path < ?2 AND +bpm IS NOT NULL AND +bpm_source = 'audio'";

Result<std::int64_t> data_version(Connection& conn) {
  TOLVY_ASSIGN(auto st, conn.prepare("PRAGMA data_version"));
  return query_row(st, [](Statement& row) { return row.get_i64(0); });
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

// The first text above every text that begins with `prefix` (its last byte
// moved up by one; a prefix of 0xff bytes has none: empty).
std::string prefix_end(std::string_view prefix) {
  std::string hi(prefix);
  while (!hi.empty() && static_cast<unsigned char>(hi.back()) == 0xff) hi.pop_back();
  if (!hi.empty()) hi.back() = static_cast<char>(static_cast<unsigned char>(hi.back()) + 1);
  return hi;
}

// What the change list says: the ids and the folder prefixes (packs) of the
// changed rows, or that the run must be whole.
struct Changes {
  bool whole = false;
  std::vector<std::int64_t> ids;
  std::set<std::string> packs;
  // The packs where a tempo from a name or the user changed: the octave
  // pass's reference of every pack below them may follow.
  std::set<std::string> known_packs;
};

Result<Changes> listed_changes(Connection& conn) {
  Changes out;
  TOLVY_ASSIGN(auto count, conn.prepare(kTrackingCountSql));
  TOLVY_ASSIGN(const std::int64_t triggers, query_row(count, [](Statement& row) { return row.get_i64(0); }));
  if (triggers != kTrackingTriggers) {
    out.whole = true;
    return out;
  }
  {
    TOLVY_ASSIGN(auto st, conn.prepare(kMarkSql));
    TOLVY_ASSIGN(const bool any, st.step());
    TOLVY_ASSIGN(const std::int64_t now, data_version(conn));
    if (!any || st.column_type(0) != SQLITE_INTEGER || st.get_i64(0).value() != now) {
      out.whole = true;
      return out;
    }
  }
  TOLVY_ASSIGN(auto st, conn.prepare(kChangesSql));
  std::size_t rows = 0;
  TOLVY_TRY(for_each_row(st, [&](Statement& row) -> Status {
    if (++rows > kMostListedChanges || row.column_type(0) != SQLITE_INTEGER || row.column_type(1) != SQLITE_TEXT) {
      out.whole = true;
      return {};
    }
    out.ids.push_back(row.get_i64(0).value());
    const std::string_view pack = split_folder_and_stem(row.text_view(1)).folder;
    out.packs.emplace(pack);
    if (row.column_type(2) != SQLITE_INTEGER || row.get_i64(2).value() != 0) out.known_packs.emplace(pack);
    return {};
  }));
  // A path without a separator has the empty folder, which is no range.
  if (out.packs.count(std::string())) out.whole = true;
  return out;
}

// A row lying directly in a folder, with what the passes read of it.
struct DirectRow {
  std::int64_t id = 0;
  std::string path;
  std::optional<double> bpm;
  std::optional<std::string> bpm_source;
  std::optional<std::int64_t> folder_id;
  std::optional<double> duration;
};

// The rows lying directly in the folder `prefix` (which ends with its
// separator), as the whole re-check reads them: ordered by id, the order of
// its full table walk. `odd` is set when a name below begins with another
// separator, whose trimmed folder the seeks would not find.
Result<std::vector<DirectRow>> direct_rows(Statement& from, Statement& after, const std::string& prefix, bool& odd) {
  std::vector<DirectRow> rows;
  const std::string hi = prefix_end(prefix);
  std::string at = prefix;
  bool inclusive = true;
  for (;;) {
    Statement& st = inclusive ? from : after;
    TOLVY_TRY(st.reset());
    st.bind(1, at).bind(2, hi);
    TOLVY_ASSIGN(const bool found, st.step());
    if (!found) break;
    TOLVY_ASSIGN(const std::string_view path, utf8_view(st, 0));
    const std::string_view rest = path.substr(prefix.size());
    std::size_t cut = std::string_view::npos;
    for (std::size_t i = 0; i < rest.size(); ++i) {
      if (is_separator(rest[i])) {
        cut = i;
        break;
      }
    }
    if (cut == 0) odd = true;
    if (cut != std::string_view::npos) {
      // A subfolder: jump past everything below it.
      at = prefix_end(path.substr(0, prefix.size() + cut + 1));
      inclusive = true;
      continue;
    }
    TOLVY_ASSIGN(const std::int64_t id, st.get_i64(1));
    TOLVY_ASSIGN(const std::optional<double> bpm, st.get_opt_f64(2));
    TOLVY_ASSIGN(const std::optional<std::string_view> source, opt_utf8_view(st, 3));
    TOLVY_ASSIGN(const std::optional<std::int64_t> folder_id, st.get_opt_i64(4));
    TOLVY_ASSIGN(const std::optional<double> duration, st.get_opt_f64(5));
    rows.push_back(DirectRow{
        id, std::string(path), bpm, source ? std::optional<std::string>(*source) : std::nullopt,
        folder_id, duration});
    at = std::string(path);
    inclusive = false;
  }
  std::sort(rows.begin(), rows.end(), [](const DirectRow& a, const DirectRow& b) { return a.id < b.id; });
  return rows;
}

// The path-tempo re-check of the changed packs alone.
Status recheck_changed_packs(Connection& conn, const std::set<std::string>& packs) {
  TOLVY_ASSIGN(auto from, conn.prepare(kSeekFromSql));
  TOLVY_ASSIGN(auto after, conn.prepare(kSeekAfterSql));
  std::vector<std::int64_t> to_clear;
  bool odd = false;
  for (const auto& prefix : packs) {
    TOLVY_ASSIGN(const auto direct, direct_rows(from, after, prefix, odd));
    std::vector<PackRow> rows;
    rows.reserve(direct.size());
    for (const auto& d : direct) {
      rows.push_back(PackRow{d.id, d.path, d.bpm,
                                 d.bpm_source ? std::optional<std::string_view>(*d.bpm_source) : std::nullopt});
    }
    const bool any_path_tempo = std::any_of(rows.begin(), rows.end(), [](const PackRow& r) {
      return r.bpm && r.bpm_source == "path";
    });
    if (!any_path_tempo) continue;
    auto ids = path_bpms_to_clear(prefix, rows);
    to_clear.insert(to_clear.end(), ids.begin(), ids.end());
  }
  return clear_tempos(conn, to_clear);
}

// The one-shot tempo clearing of the changed rows alone: it looks at nothing
// but the row itself.
Status clear_changed_oneshots(Connection& conn, std::vector<std::int64_t> ids) {
  TOLVY_ASSIGN(auto st, conn.prepare(oneshot_clear_sql("id = ?1 AND ")));
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  for (const auto id : ids) {
    (void)st.reset();
    st.bind(1, id);
    TOLVY_TRY(st.run());
  }
  return {};
}

// The octave correction of the packs it may change: the changed packs, and
// every pack below a changed pack whose known tempos changed (its reference
// may come from there). The rest, as the whole pass reads it: known tempos
// of the folders between a pack and its source folder, and the pack's audio
// rows. False in `done` when the pass must run whole instead.
Status correct_changed_octaves(Connection& conn, const Changes& changes, bool& done) {
  done = false;
  {
    TOLVY_ASSIGN(auto gate, conn.prepare(kAudioGateSql));
    TOLVY_ASSIGN(const bool any, gate.step());
    if (!any) {
      done = true;
      return {};
    }
  }
  std::unordered_map<std::int64_t, std::string> sources;
  {
    TOLVY_ASSIGN(auto st, conn.prepare("SELECT id, path FROM folders"));
    TOLVY_TRY(for_each_row(st, [&](Statement& row) -> Status {
      TOLVY_ASSIGN(const std::int64_t id, row.get_i64(0));
      TOLVY_ASSIGN(std::string path, row.get_text(1));
      sources.emplace(id, std::move(path));
      return {};
    }));
  }
  // The packs to correct, by folder prefix.
  std::set<std::string> packs = changes.packs;
  {
    TOLVY_ASSIGN(auto below, conn.prepare(kTempoRowsBelowSql));
    for (const auto& known : changes.known_packs) {
      const std::string folder = trimmed_folder(known);
      for (const char sep : {'/', '\\'}) {
        const std::string lo = folder + sep;
        TOLVY_TRY(below.reset());
        below.bind(1, lo).bind(2, prefix_end(lo));
        TOLVY_TRY(for_each_row(below, [&](Statement& row) -> Status {
          TOLVY_ASSIGN(const std::string_view path, utf8_view(row, 0));
          packs.emplace(split_folder_and_stem(path).folder);
          return {};
        }));
      }
    }
  }
  TOLVY_ASSIGN(auto from, conn.prepare(kSeekFromSql));
  TOLVY_ASSIGN(auto after, conn.prepare(kSeekAfterSql));
  bool odd = false;
  // Known tempos of a folder (trimmed), read once.
  std::unordered_map<std::string, std::vector<double>> known;
  auto known_of = [&](const std::string& folder) -> Result<const std::vector<double>*> {
    auto it = known.find(folder);
    if (it != known.end()) return &it->second;
    std::vector<double> values;
    for (const char sep : {'/', '\\'}) {
      TOLVY_ASSIGN(const auto rows, direct_rows(from, after, folder + sep, odd));
      for (const auto& d : rows) {
        if (!d.bpm || !d.folder_id || !sources.count(*d.folder_id)) continue;
        if (d.bpm_source == "path" || d.bpm_source == "manual") values.push_back(*d.bpm);
      }
    }
    return &known.emplace(folder, std::move(values)).first->second;
  };

  std::vector<std::pair<std::int64_t, double>> updates;
  static const std::vector<double> kNoKnown;
  for (const auto& prefix : packs) {
    TOLVY_ASSIGN(const auto rows, direct_rows(from, after, prefix, odd));
    std::vector<const DirectRow*> audio;
    for (const auto& d : rows) {
      if (d.bpm && d.bpm_source == "audio" && d.folder_id && sources.count(*d.folder_id)) audio.push_back(&d);
    }
    if (audio.empty()) continue;
    // The whole pass takes the first row in its own order as the pack's
    // representative; with one source folder any row stands for it.
    const std::int64_t folder_id = *audio.front()->folder_id;
    for (const auto* d : audio) {
      if (*d->folder_id != folder_id) return {};
    }
    const std::string& source = sources.at(folder_id);
    const std::vector<double>* pack_known = &kNoKnown;
    for (auto folder : reference_folders(prefix, source)) {
      TOLVY_ASSIGN(const auto* values, known_of(std::string(folder)));
      if (values->size() >= kOctaveMinKnown) {
        pack_known = values;
        break;
      }
    }
    const auto reference = reference_tempo(*pack_known, genre_tempo_hint(paths::relative_to_root(prefix, source)));
    std::vector<AudioTempoRow> tempos;
    tempos.reserve(audio.size());
    for (const auto* d : audio) tempos.push_back({*d->bpm, d->duration});
    const auto corrected = correct_pack_tempos(tempos, reference);
    for (std::size_t i = 0; i < audio.size(); ++i)
      if (std::fabs(corrected[i] - *audio[i]->bpm) > kOctaveWriteEpsilon)
        updates.emplace_back(audio[i]->id, corrected[i]);
  }
  if (odd) return {};
  done = true;
  return set_tempos(conn, updates);
}

// The re-check and the one-shot clearing over the whole library, as
// recheck_path_bpms and clear_drum_oneshot_bpms leave it, from the re-check's
// walk alone: the one-shot update's own search (through the category or
// tempo index, a table lookup per row) costs as much as the walk on a library
// not yet read in this session. The update runs row by row, with its own
// condition, on the rows that met it before the re-check, which only ever
// clears tempos, so no other row can meet it after.
Status whole_first_passes(Connection& conn) {
  TOLVY_ASSIGN(const PathTempoWalk walked, walk_path_tempos(conn, true));
  // Without a path tempo nothing was walked; the update's search is then the
  // cheaper read.
  if (!walked.any_path_tempo) return clear_drum_oneshot_bpms(conn);
  TOLVY_TRY(clear_tempos(conn, walked.to_clear));
  if (walked.oneshot_candidates.empty()) return {};
  return clear_changed_oneshots(conn, walked.oneshot_candidates);
}

Status start_tracking(Connection& conn) {
  TOLVY_TRY(conn.execute_batch(kTrackingSql));
  return conn.execute_batch(kForgetChangesSql);
}

Status remember_version(Connection& conn) {
  TOLVY_ASSIGN(const std::int64_t version, data_version(conn));
  TOLVY_ASSIGN(auto forget, conn.prepare("DELETE FROM temp.tempo_pass_mark"));
  TOLVY_TRY(forget.run());
  TOLVY_ASSIGN(auto mark, conn.prepare("INSERT INTO temp.tempo_pass_mark VALUES (?1)"));
  mark.bind(1, version);
  TOLVY_TRY(mark.run());
  return {};
}

}  // namespace

Status run_scan_tempo_passes(Connection& conn) {
  TOLVY_ASSIGN(auto tx, Transaction::begin(conn));
  TOLVY_ASSIGN(const Changes changes, listed_changes(conn));
  // The list restarts before the passes write, so that their own changes are
  // on it for the next run.
  TOLVY_TRY(start_tracking(conn));
  bool octaves_done = false;
  if (changes.whole) {
    TOLVY_TRY(whole_first_passes(conn));
  } else {
    TOLVY_TRY(recheck_changed_packs(conn, changes.packs));
    TOLVY_TRY(clear_changed_oneshots(conn, changes.ids));
    TOLVY_TRY(correct_changed_octaves(conn, changes, octaves_done));
  }
  if (!octaves_done) TOLVY_TRY(correct_bpm_octaves(conn));
  TOLVY_TRY(remember_version(conn));
  return tx.commit();
}

}  // namespace tolvy::tempos
