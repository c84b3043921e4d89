/*
 * Rewrites stored tempos in place. Two of the passes read rows into memory, group them by folder,
 * let the drum_classifier functions decide and then write by row id; the one-shot pass is a single
 * UPDATE. Clearing goes first because a row with a NULL tempo drops out of the octave query, so a
 * rejected path tempo cannot count as a known one. The first failing row or statement ends a pass.
 */
#include "db/tempo_passes.h"

#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "drum_classifier/bpm_pack.h"
#include "paths/relative.h"
#include "paths/utf8.h"

namespace tolvy::db {
namespace {

namespace dc = drum_classifier;

constexpr const char* kPathTempoFoldersSql = "SELECT path FROM files WHERE bpm IS NOT NULL AND bpm_source = 'path'";
constexpr const char* kAllTempoRowsSql = "SELECT id, path, bpm, bpm_source FROM files";
constexpr const char* kClearTempoSql = "UPDATE files SET bpm = NULL, bpm_source = NULL WHERE id = ?1";
constexpr const char* kAudioGateSql = "SELECT 1 FROM files WHERE bpm_source = 'audio' LIMIT 1";
// The inner join leaves out a file whose folder_id matches no folder, so such a file neither
// counts as known nor gets corrected.
constexpr const char* kOctaveRowsSql =
    "SELECT f.id, f.path, f.bpm, f.bpm_source, f.duration, folders.path FROM files f JOIN folders ON "
    "folders.id = f.folder_id WHERE f.bpm IS NOT NULL";
constexpr const char* kSetTempoSql = "UPDATE files SET bpm = ?1 WHERE id = ?2";

std::string invalid_utf8_error(const Statement& st, int col) {
  const char* name = sqlite3_column_name(st.raw(), col);
  return "Invalid UTF-8 text at index: " + std::to_string(col) + ", name: " + (name ? name : "");
}

// Strips every trailing separator of either kind: "/packs/a//" becomes "/packs/a", and "/" becomes
// empty.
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
    // get_text refuses this type, so the function leaves here with its error and the view below is
    // only taken of TEXT.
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

struct OctaveRow {
  std::int64_t id = 0;
  std::string folder_prefix;
  std::string relative_folder;
  std::string source_folder;
  double bpm = 0;
  std::optional<double> duration;
};

}  // namespace

// Codes are quoted without escaping, so none may hold an apostrophe.
std::vector<std::string> quote_drum_codes(const std::vector<dc::DrumCategory>& codes) {
  std::vector<std::string> out;
  out.reserve(codes.size());
  for (auto c : codes) out.push_back("'" + std::string(dc::drum_category_code(c)) + "'");
  return out;
}

// Two reads: the first finds the folders with at least one path tempo, the second collects every
// file in them, including those with no tempo or another source, because path_bpms_to_clear is
// given the whole folder. A folder with two files, one of them with a path tempo, hands over both
// rows.
Status recheck_path_bpms(Connection& conn) {
  std::unordered_set<std::string, FolderHash, std::equal_to<>> folders;
  {
    TOLVY_ASSIGN(auto st, conn.prepare(kPathTempoFoldersSql));
    TOLVY_TRY(for_each_row(st, [&](Statement& row) -> Status {
      TOLVY_ASSIGN(const std::string_view path, utf8_view(row, 0));
      folders.emplace(dc::split_folder_and_stem(path).folder);
      return {};
    }));
  }
  if (folders.empty()) return {};

  std::unordered_map<std::string, std::vector<dc::PackRow>> packs;
  {
    TOLVY_ASSIGN(auto st, conn.prepare(kAllTempoRowsSql));
    TOLVY_TRY(for_each_row(st, [&](Statement& row) -> Status {
      // Every row's columns are checked, in column order, before the folder
      // decides whether it is kept.
      TOLVY_ASSIGN(const std::int64_t id, row.get_i64(0));
      TOLVY_ASSIGN(const std::string_view path, utf8_view(row, 1));
      TOLVY_ASSIGN(const std::optional<double> bpm, row.get_opt_f64(2));
      TOLVY_ASSIGN(const std::optional<std::string_view> source, opt_utf8_view(row, 3));
      const std::string_view folder = dc::split_folder_and_stem(path).folder;
      if (folders.find(folder) == folders.end()) return {};
      packs[std::string(folder)].push_back(dc::PackRow{
          id, std::string(path), bpm, source ? std::optional<std::string>(*source) : std::nullopt});
      return {};
    }));
  }

  // Ids are gathered first so that no UPDATE runs while a SELECT over the same table is still
  // open.
  std::vector<std::int64_t> to_clear;
  for (const auto& [folder, rows] : packs) {
    auto ids = dc::path_bpms_to_clear(folder, rows);
    to_clear.insert(to_clear.end(), ids.begin(), ids.end());
  }
  if (to_clear.empty()) return {};
  TOLVY_ASSIGN(auto clear, conn.prepare(kClearTempoSql));
  for (const auto id : to_clear) {
    (void)clear.reset();
    clear.bind(1, id);
    TOLVY_TRY(clear.run());
  }
  return {};
}

// Tempos with the source 'manual' are not in the list and stay.
Status clear_drum_oneshot_bpms(Connection& conn) {
  const std::vector<dc::DrumCategory> drums(dc::kDrumCategories.begin(), dc::kDrumCategories.end());
  std::string list;
  for (const auto& q : quote_drum_codes(drums)) {
    if (!list.empty()) list += ", ";
    list += q;
  }
  const std::string sql =
      "UPDATE files SET bpm = NULL, bpm_source = NULL WHERE bpm IS NOT NULL AND bpm_source IN ('path', "
      "'acid', 'audio') AND category IN (" +
      list + ")";
  TOLVY_ASSIGN(auto st, conn.prepare(sql));
  TOLVY_TRY(st.run());
  return {};
}

Status correct_bpm_octaves(Connection& conn) {
  {
    // Without an audio tempo there is nothing to move, so one row decides whether the join over
    // the library runs at all.
    TOLVY_ASSIGN(auto gate, conn.prepare(kAudioGateSql));
    TOLVY_ASSIGN(const bool any, gate.step());
    if (!any) return {};
  }

  // Known tempos by folder (no trailing separator), audio packs by prefix;
  // both keep the query's row order.
  std::unordered_map<std::string, std::vector<double>> known;
  std::map<std::string, std::vector<OctaveRow>> audio_packs;
  {
    TOLVY_ASSIGN(auto st, conn.prepare(kOctaveRowsSql));
    TOLVY_TRY(for_each_row(st, [&](Statement& row) -> Status {
      OctaveRow r;
      TOLVY_ASSIGN(r.id, row.get_i64(0));
      TOLVY_ASSIGN(const std::string path, row.get_text(1));
      TOLVY_ASSIGN(r.bpm, row.get_f64(2));
      TOLVY_ASSIGN(const std::optional<std::string> source, row.get_opt_text(3));
      TOLVY_ASSIGN(r.duration, row.get_opt_f64(4));
      TOLVY_ASSIGN(r.source_folder, row.get_text(5));
      r.folder_prefix = std::string(dc::split_folder_and_stem(path).folder);
      r.relative_folder = paths::relative_to_root(r.folder_prefix, r.source_folder);
      // ACID tempos and rows without a source fall through both branches: they are neither
      // evidence nor corrected.
      if (source == "path" || source == "manual") {
        known[trimmed_folder(r.folder_prefix)].push_back(r.bpm);
      } else if (source == "audio") {
        audio_packs[r.folder_prefix].push_back(std::move(r));
      }
      return {};
    }));
  }

  std::vector<std::pair<std::int64_t, double>> updates;
  static const std::vector<double> kNoKnown;
  for (const auto& [prefix, rows] : audio_packs) {
    // A prefix enters the map only with its first row, so front() is valid; that row's source
    // folder and relative folder stand for the whole pack.
    const OctaveRow& rep = rows.front();
    const std::vector<double>* pack_known = &kNoKnown;
    // The first folder with at least kOctaveMinKnown known tempos wins, in the order given. A
    // folder with fewer is passed over, not added to the next; if none qualifies, the list stays
    // empty and only the genre hint is left to go on.
    for (auto folder : dc::reference_folders(prefix, rep.source_folder)) {
      auto it = known.find(std::string(folder));
      if (it != known.end() && it->second.size() >= dc::kOctaveMinKnown) {
        pack_known = &it->second;
        break;
      }
    }
    const auto reference = dc::reference_tempo(*pack_known, dc::genre_tempo_hint(rep.relative_folder));
    std::vector<dc::AudioTempoRow> tempos;
    tempos.reserve(rows.size());
    for (const auto& r : rows) tempos.push_back({r.bpm, r.duration});
    const auto corrected = dc::correct_pack_tempos(tempos, reference);
    // Pairs by index, so correct_pack_tempos has to return one value per row in the same order.
    // Changes up to kOctaveWriteEpsilon are not written.
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (std::fabs(corrected[i] - rows[i].bpm) > dc::kOctaveWriteEpsilon)
        updates.emplace_back(rows[i].id, corrected[i]);
  }
  if (updates.empty()) return {};
  TOLVY_ASSIGN(auto set, conn.prepare(kSetTempoSql));
  for (const auto& [id, bpm] : updates) {
    (void)set.reset();
    // bpm_source stays 'audio', so the next run considers the row again.
    set.bind(1, bpm).bind(2, id);
    TOLVY_TRY(set.run());
  }
  return {};
}

Status run_scan_tempo_passes(Connection& conn) {
  // Needs a connection with no open transaction. Any early return below destroys tx and so undoes
  // the passes that had already succeeded.
  TOLVY_ASSIGN(auto tx, Transaction::begin(conn));
  TOLVY_TRY(recheck_path_bpms(conn));
  TOLVY_TRY(clear_drum_oneshot_bpms(conn));
  TOLVY_TRY(correct_bpm_octaves(conn));
  return tx.commit();
}

}  // namespace tolvy::db
