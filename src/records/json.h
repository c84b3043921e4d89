// The records as JSON: compact, keys in declaration order, every key
// present, non-finite floats as null and invalid UTF-8 replaced. The plain
// record headers stay free of the JSON library; this one brings it.
// Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "records/audio_info.h"
#include "records/catalogue.h"
#include "records/deletion.h"
#include "records/file.h"
#include "records/filters.h"
#include "records/folder.h"
#include "records/jobs.h"
#include "util/json.h"

namespace tolvy {

using util::JsonWriter;

// The FileDto fields, in the order of kFileFields, into an object the caller
// opened and will close.
void write_file_fields(JsonWriter& w, const FileDto& f);
std::string_view duplicate_level_name(DuplicateLevel level);

void write_json(JsonWriter& w, const FileDto& v);
void write_json(JsonWriter& w, const DeleteSummary& v);
void write_json(JsonWriter& w, const AudioLevels& v);
void write_json(JsonWriter& w, const AudioMeta& v);
void write_json(JsonWriter& w, const TagCount& v);
void write_json(JsonWriter& w, const FilterOptions& v);
void write_json(JsonWriter& w, const SidebarCounts& v);
void write_json(JsonWriter& w, const LibraryStats& v);
void write_json(JsonWriter& w, const StatItem& v);
void write_json(JsonWriter& w, const CollectionStats& v);
void write_json(JsonWriter& w, const FolderFileCounts& v);
void write_json(JsonWriter& w, const MiniPeaks& v);
void write_json(JsonWriter& w, const DuplicateRow& v);
void write_json(JsonWriter& w, const DuplicateList& v);
void write_json(JsonWriter& w, const FolderDto& v);
void write_json(JsonWriter& w, const AddFolderResult& v);
void write_json(JsonWriter& w, const ExcludedFolderDto& v);
void write_json(JsonWriter& w, const ScanSummary& v);
void write_json(JsonWriter& w, const ScanProgress& v);
void write_json(JsonWriter& w, const TempoJobProgress& v);
void write_json(JsonWriter& w, const TempoJobSummary& v);

}  // namespace tolvy
