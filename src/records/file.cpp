/*
 * Turns one row of the file select list into a FileDto, reading each column by its position. The
 * select list and the position enum must therefore keep the same order. Optional fields stay
 * absent on NULL, while category and comment get a fixed text instead. The tag ids come last, as
 * one text that is split into numbers.
 */
#include "records/file.h"

#include <sqlite3.h>

namespace tolvy {
namespace {

constexpr std::string_view kNoCategory = "none";

// Column positions of kFileSelectList.
enum FileColumn : int {
  // Values count up from kId = 0 to kTagIds = 19, so a name inserted in the middle shifts every
  // later position.
  kId = 0, kFolderId, kPath, kName, kDuration, kBpm, kBpmSource, kFileSize, kChannels, kBitDepth,
  kSampleRate, kPeakAbs, kRmsTotal, kCategory, kIsFavorite, kComment, kIsMissing, kDateAdded,
  kFileCreatedAt, kTagIds,
};

}  // namespace

Result<FileDto> map_file_row(const db::Statement& row) {
  FileDto f;
  TOLVY_ASSIGN(f.id, row.get_i64(kId));
  TOLVY_ASSIGN(f.folder_id, row.get_i64(kFolderId));
  TOLVY_ASSIGN(f.path, row.get_text(kPath));
  TOLVY_ASSIGN(f.name, row.get_text(kName));
  TOLVY_ASSIGN(f.duration, row.get_opt_f64(kDuration));
  TOLVY_ASSIGN(f.bpm, row.get_opt_f64(kBpm));
  TOLVY_ASSIGN(f.bpm_source, row.get_opt_text(kBpmSource));
  TOLVY_ASSIGN(f.file_size, row.get_opt_i64(kFileSize));
  TOLVY_ASSIGN(f.channels, row.get_opt_i64(kChannels));
  TOLVY_ASSIGN(f.bit_depth, row.get_opt_i64(kBitDepth));
  TOLVY_ASSIGN(f.sample_rate, row.get_opt_i64(kSampleRate));
  TOLVY_ASSIGN(f.peak_abs, row.get_opt_f64(kPeakAbs));
  TOLVY_ASSIGN(f.rms_total, row.get_opt_f64(kRmsTotal));
  TOLVY_ASSIGN(auto category, row.get_opt_text(kCategory));
  f.category = category ? std::move(*category) : std::string(kNoCategory);
  TOLVY_ASSIGN(auto favorite, row.get_i64(kIsFavorite));
  f.is_favorite = favorite != 0;
  TOLVY_ASSIGN(auto comment, row.get_opt_text(kComment));
  f.comment = comment ? std::move(*comment) : std::string();
  TOLVY_ASSIGN(auto missing, row.get_i64(kIsMissing));
  f.is_missing = missing != 0;
  TOLVY_ASSIGN(f.date_added, row.get_i64(kDateAdded));
  TOLVY_ASSIGN(f.file_created_at, row.get_opt_i64(kFileCreatedAt));
  // NULL means no tags: the record goes out with an empty list.
  if (row.is_null(kTagIds)) return f;
  // Checked before text_view, so a number or blob becomes an error instead of being parsed as ids.
  if (row.column_type(kTagIds) != SQLITE_TEXT) {
    auto refused = row.get_opt_text(kTagIds);  // yields the wrapper's conversion error
    return err(refused.error());
  }
  f.tags = parse_tag_ids(row.text_view(kTagIds));
  return f;
}

// No text gives an empty list; repeated ids are kept.
std::vector<std::int64_t> parse_tag_ids(std::optional<std::string_view> text) {
  std::vector<std::int64_t> ids;
  if (text) for_each_tag_id(*text, [&](std::int64_t id) { ids.push_back(id); });
  return ids;
}

}  // namespace tolvy
