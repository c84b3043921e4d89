/*
 * Writes each record as one JSON object through a JsonWriter that the caller supplies. The
 * write_json overloads call each other through write_list, so a record that holds other records
 * only names the key and hands the list on. File records take their keys from the kFileFields
 * table, whereas the other records spell theirs out by hand, and there a new struct field appears
 * in the output only once a line is added for it. Every begin call has to be matched by its end
 * call, since nested values share the same writer.
 */
#include "records/json.h"

#include <type_traits>
#include <variant>

namespace tolvy {
namespace {

void write_i64_list(JsonWriter& w, const std::vector<std::int64_t>& list) {
  w.begin_array();
  for (auto v : list) w.i64(v);
  w.end_array();
}

// The overload of write_json is chosen by the item type, so each type listed this way needs one.
// An empty vector still writes an empty array.
template <class T>
void write_list(JsonWriter& w, const std::vector<T>& list) {
  w.begin_array();
  for (const auto& item : list) write_json(w, item);
  w.end_array();
}

// The switch has no default, so a compiler that checks enum switches can point out a kind added
// later. The return after it is reached only by a value outside the enum.
std::string_view add_folder_kind_name(AddFolderResult::Kind kind) {
  switch (kind) {
    case AddFolderResult::Kind::Added: return "added";
    case AddFolderResult::Kind::Inside: return "inside";
    case AddFolderResult::Kind::InsideRestored: return "insideRestored";
  }
  return "added";
}

}  // namespace

// Writes no braces, which lets DuplicateRow put its own keys into the same object after the
// file's.
void write_file_fields(JsonWriter& w, const FileDto& f) {
  for (const FileField& field : kFileFields) {
    w.key(field.key);
    // The variant holds a pointer to a member, and its type selects the branch. For "bpm" the
    // pointer is to an optional double, so opt_f64 runs and an absent tempo becomes null.
    std::visit(
        [&](auto member) {
          const auto& v = f.*member;
          using T = std::remove_cvref_t<decltype(v)>;
          // The branches must be if constexpr: the lambda is compiled once for each member type,
          // and a call such as w.i64 with a vector would not build.
          if constexpr (std::is_same_v<T, std::int64_t>) {
            w.i64(v);
          } else if constexpr (std::is_same_v<T, bool>) {
            w.boolean(v);
          } else if constexpr (std::is_same_v<T, std::optional<std::int64_t>>) {
            w.opt_i64(v);
          } else if constexpr (std::is_same_v<T, std::optional<double>>) {
            w.opt_f64(v);
          } else if constexpr (std::is_same_v<T, std::string>) {
            w.string(v);
          } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
            w.opt_string(v);
          } else {
            // A type added to FileMember without a branch of its own stops the build here.
            static_assert(std::is_same_v<T, std::vector<std::int64_t>>, "a field type the writer knows");
            write_i64_list(w, v);
          }
        },
        field.member);
  }
}

// Any level other than Green reads as "yellow", so a third level would need its own case.
std::string_view duplicate_level_name(DuplicateLevel level) {
  return level == DuplicateLevel::Green ? "green" : "yellow";
}

void write_json(JsonWriter& w, const FileDto& v) {
  w.begin_object();
  write_file_fields(w, v);
  w.end_object();
}

void write_json(JsonWriter& w, const DeleteSummary& v) {
  w.begin_object();
  w.key("deleted").i64(v.deleted);
  w.key("missing").i64(v.missing);
  w.key("failed").i64(v.failed);
  // The key is written even without an error, with null as its value.
  w.key("error").opt_string(v.error);
  w.end_object();
}

void write_json(JsonWriter& w, const AudioLevels& v) {
  w.begin_object();
  w.key("peakAbs").f64(v.peak_abs);
  w.key("rmsTotal").f64(v.rms_total);
  w.end_object();
}

void write_json(JsonWriter& w, const AudioMeta& v) {
  w.begin_object();
  w.key("channels").u64(v.channels);
  w.key("duration").f64(v.duration);
  w.end_object();
}

void write_json(JsonWriter& w, const TagCount& v) {
  w.begin_object();
  w.key("id").i64(v.id);
  w.key("name").string(v.name);
  w.key("count").i64(v.count);
  w.end_object();
}

void write_json(JsonWriter& w, const FilterOptions& v) {
  w.begin_object();
  w.key("categories");
  write_list(w, v.categories);
  w.key("sampleRates");
  write_i64_list(w, v.sample_rates);
  w.key("bitDepths");
  write_i64_list(w, v.bit_depths);
  w.key("channels");
  write_i64_list(w, v.channels);
  // The array has a fixed length of five, and zeros are written too, so a reader can tell the
  // ranges apart by position. The same holds for the four size counts below.
  w.key("durationCounts").begin_array();
  for (auto c : v.duration_counts) w.i64(c);
  w.end_array();
  w.key("sizeCounts").begin_array();
  for (auto c : v.size_counts) w.i64(c);
  w.end_array();
  w.key("bpmValues").begin_array();
  for (auto b : v.bpm_values) w.f64(b);
  w.end_array();
  w.key("tags");
  write_list(w, v.tags);
  w.end_object();
}

void write_json(JsonWriter& w, const SidebarCounts& v) {
  w.begin_object();
  w.key("all").i64(v.all);
  w.key("favorites").i64(v.favorites);
  w.key("withComments").i64(v.with_comments);
  w.key("missing").i64(v.missing);
  w.end_object();
}

void write_json(JsonWriter& w, const LibraryStats& v) {
  w.begin_object();
  w.key("totalFiles").i64(v.total_files);
  w.key("totalSize").i64(v.total_size);
  w.key("totalDuration").f64(v.total_duration);
  w.end_object();
}

void write_json(JsonWriter& w, const StatItem& v) {
  w.begin_object();
  w.key("label").string(v.label);
  w.key("count").i64(v.count);
  w.end_object();
}

// Each list is an array of label and count objects in the order the vector holds them; nothing is
// sorted here.
void write_json(JsonWriter& w, const CollectionStats& v) {
  w.begin_object();
  w.key("duration");
  write_list(w, v.duration);
  w.key("bitDepth");
  write_list(w, v.bit_depth);
  w.key("channels");
  write_list(w, v.channels);
  w.key("sampleRate");
  write_list(w, v.sample_rate);
  w.key("size");
  write_list(w, v.size);
  w.key("categories");
  write_list(w, v.categories);
  w.end_object();
}

// The paths themselves are the keys. The map keeps them unique and sorted, so counts of 2 for "/b"
// and 5 for "/a" give {"/a":5,"/b":2}.
void write_json(JsonWriter& w, const FolderFileCounts& v) {
  w.begin_object();
  for (const auto& [path, count] : v.counts) w.key(path).i64(count);
  w.end_object();
}

void write_json(JsonWriter& w, const MiniPeaks& v) {
  w.begin_object();
  for (const auto& [id, points] : v.peaks) {
    // JSON keys must be strings, so the id is written as text. The map orders by number, which
    // puts "9" before "10".
    w.key(std::to_string(id)).begin_array();
    for (float p : points) w.f32(p);
    w.end_array();
  }
  w.end_object();
}

// The file is not nested under a key: its 20 fields, groupIndex and level form one flat object of
// 22 keys.
void write_json(JsonWriter& w, const DuplicateRow& v) {
  w.begin_object();
  write_file_fields(w, v.file);
  w.key("groupIndex").u64(v.group_index);
  w.key("level").string(duplicate_level_name(v.level));
  w.end_object();
}

void write_json(JsonWriter& w, const DuplicateList& v) {
  w.begin_object();
  w.key("rows");
  write_list(w, v.rows);
  w.key("skippedNull").i64(v.skipped_null);
  w.key("groups").u64(v.groups);
  w.end_object();
}

void write_json(JsonWriter& w, const FolderDto& v) {
  w.begin_object();
  w.key("id").i64(v.id);
  w.key("path").string(v.path);
  // This key is in snake case, unlike the camel case keys of the other records, and readers depend
  // on the exact spelling.
  w.key("added_at").i64(v.added_at);
  w.end_object();
}

// The keys after folderId depend on the kind. Added writes absorbed, even when the list is empty;
// the two Inside kinds write rootPath and path instead, so a reader must look at kind first.
void write_json(JsonWriter& w, const AddFolderResult& v) {
  w.begin_object();
  w.key("kind").string(add_folder_kind_name(v.kind));
  w.key("folderId").i64(v.folder_id);
  if (v.kind == AddFolderResult::Kind::Added) {
    w.key("absorbed");
    write_list(w, v.absorbed);
  } else {
    w.key("rootPath").string(v.root_path);
    w.key("path").string(v.path);
  }
  w.end_object();
}

void write_json(JsonWriter& w, const ExcludedFolderDto& v) {
  w.begin_object();
  w.key("path").string(v.path);
  w.key("excludedAt").i64(v.excluded_at);
  w.key("existsOnDisk").boolean(v.exists_on_disk);
  w.end_object();
}

void write_json(JsonWriter& w, const ScanSummary& v) {
  w.begin_object();
  w.key("markedMissing").u64(v.marked_missing);
  w.key("restored").u64(v.restored);
  w.key("unreadableAreas").u64(v.unreadable_areas);
  w.key("failed").boolean(v.failed);
  w.key("excludedFoldersSkipped").u64(v.excluded_folders_skipped);
  w.end_object();
}

// Carries whole file records, so the size of the event grows with the batch.
void write_json(JsonWriter& w, const ScanProgress& v) {
  w.begin_object();
  w.key("scanned").u64(v.scanned);
  w.key("total").u64(v.total);
  w.key("files");
  write_list(w, v.files);
  w.end_object();
}

void write_json(JsonWriter& w, const TempoJobProgress& v) {
  w.begin_object();
  w.key("processed").u64(v.processed);
  w.key("total").u64(v.total);
  w.key("updated").u64(v.updated);
  w.end_object();
}

// The same three counters as the progress record, plus whether the job was cancelled.
void write_json(JsonWriter& w, const TempoJobSummary& v) {
  w.begin_object();
  w.key("processed").u64(v.processed);
  w.key("total").u64(v.total);
  w.key("updated").u64(v.updated);
  w.key("cancelled").boolean(v.cancelled);
  w.end_object();
}

}  // namespace tolvy
