// The file list's answer, byte for byte, over a few rows that between them
// hold every kind of column value: NULL in every column that may hold one,
// texts that need escaping or are not valid UTF-8, whole numbers stored in
// real columns, floats that need many digits or are not finite, the largest
// integers, and tag lists. The expected texts were recorded from the answer
// as it was before its columns were described once; both the answer written
// straight from the rows and the records written out must still give them.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "catalogue/file_query.h"
#include "records/json.h"
#include "support/catalogue_fixture.h"
#include "support/library.h"

namespace tolvy::catalogue {
namespace {

class FileListAnswer : public ::testing::Test {
 protected:
  FileListAnswer() : conn_(test::open_memory_library()) {
    const auto folder = test::insert_folder(conn_, "/lib");
    const auto drums = test::insert_tag(conn_, "drums");
    const auto loops = test::insert_tag(conn_, "loops");
    const auto picks = test::insert_tag(conn_, "picks");

    test::FileRow full;  // every column holds a value
    full.folder_id = folder;
    full.path = "/lib/Say \"hi\"\\ caf\xc3\xa9\t.wav";
    full.name = "Say \"hi\"\\ caf\xc3\xa9\t";
    full.duration = 0.30000000000000004;
    full.file_size = std::numeric_limits<std::int64_t>::max();
    full.channels = 1;
    full.bit_depth = 16;
    full.sample_rate = 48000;
    full.peak_abs = 1.0 / 3.0;
    full.rms_total = 1e-7;
    full.category = "sd";
    full.is_favorite = 1;
    full.comment = "line\nbreak \x01 and \x7f";
    full.date_added = 1700000001;
    full.file_created_at = -5;
    full.bpm = 128.5;
    full.bpm_source = "acid";
    const auto full_id = test::insert_file(conn_, full);
    test::link_tag(conn_, full_id, drums);
    test::link_tag(conn_, full_id, picks);

    test::FileRow empty;  // NULL wherever a column allows it
    empty.folder_id = folder;
    empty.path = "/lib/empty.wav";
    empty.name = "empty";
    empty.duration = std::nullopt;
    empty.file_size = std::nullopt;
    empty.channels = std::nullopt;
    empty.bit_depth = std::nullopt;
    empty.sample_rate = std::nullopt;
    empty.category = std::nullopt;
    empty.comment = std::nullopt;
    empty.date_added = 0;
    test::insert_file(conn_, empty);

    test::FileRow odd;  // bytes and numbers at their edges
    odd.folder_id = folder;
    odd.path = "/lib/bad \xff utf8 \xe2\x82.wav";
    odd.name = "bad \xff utf8 \xe2\x82";
    odd.duration = 1e21;
    odd.file_size = std::numeric_limits<std::int64_t>::min();
    odd.peak_abs = std::numeric_limits<double>::infinity();
    odd.rms_total = 5e-324;
    odd.bpm = -0.0;
    odd.bpm_source = "manual";
    odd.date_added = -1;
    odd.file_created_at = 0;
    const auto odd_id = test::insert_file(conn_, odd);
    test::link_tag(conn_, odd_id, loops);

    test::FileRow whole;  // whole numbers stored in the real columns
    whole.folder_id = folder;
    whole.path = "/lib/whole.wav";
    whole.name = "whole";
    whole.category = "loop";
    whole.date_added = 5;
    const auto whole_id = test::insert_file(conn_, whole);
    test::exec_sql(conn_, "UPDATE files SET duration = 3, bpm = 120, peak_abs = 1, rms_total = 0 WHERE id = " +
                              std::to_string(whole_id));
    for (auto tag : {loops, drums, picks}) test::link_tag(conn_, whole_id, tag);

    test::FileRow gone;  // a missing file, listed by the "missing" view only
    gone.folder_id = folder;
    gone.path = "/lib/gone.wav";
    gone.name = "gone";
    gone.is_missing = 1;
    gone.is_favorite = 1;
    gone.comment = "";
    gone.date_added = 7;
    test::insert_file(conn_, gone);
  }

  // The answer both ways; they must agree before either is compared.
  std::string answer(const FiltersDto& f) {
    auto json = file_query_json(conn_, f);
    auto records = build_file_query(conn_, f);
    EXPECT_TRUE(json.ok() && records.ok());
    if (!json.ok() || !records.ok()) return {};
    EXPECT_EQ(json.value(), util::to_json(records.value()));
    return std::string(json.value().view());
  }

  db::Connection conn_;
};

TEST_F(FileListAnswer, IsTheRecordedTextForEveryKindOfValue) {
  FiltersDto by_name;
  by_name.sort_by = "name";
  by_name.sort_dir = "asc";
  FiltersDto missing;
  missing.sidebar_filter = "missing";
  struct Case {
    const char* name;
    FiltersDto filters;
    std::string expected;
  } cases[] = {
      {"present files by name", by_name,
       "[{\"id\":1,\"folderId\":1,\"path\":\"/lib/Say \\\"hi\\\"\\\\ caf\xC3\xA9\\t.wav\",\"name\":\"Say \\\"hi\\\"\\\\ caf\xC3\xA9\\t\",\"duration\":0.30000000000000004,\"bpm\":128.5"
       ",\"bpmSource\":\"acid\",\"fileSize\":9223372036854775807,\"channels\":1,\"bitDepth\":16,\"sampleRate\":48000,\"peakAbs\":0.3333333333333333,\"rmsTotal\":1e-7"
       ",\"category\":\"sd\",\"isFavorite\":true,\"comment\":\"line\\nbreak \\u0001 and \x7F\",\"isMissing\":false,\"dateAdded\":1700000001,\"fileCreatedAt\":-5,\"tags\":[1,3]},"
       "{\"id\":3,\"folderId\":1,\"path\":\"/lib/bad \xEF\xBF\xBD utf8 \xEF\xBF\xBD.wav\",\"name\":\"bad \xEF\xBF\xBD utf8 \xEF\xBF\xBD\",\"duration\":1e21,\"bpm\":0.0"
       ",\"bpmSource\":\"manual\",\"fileSize\":-9223372036854775808,\"channels\":2,\"bitDepth\":24,\"sampleRate\":44100,\"peakAbs\":null,\"rmsTotal\":5e-324"
       ",\"category\":\"none\",\"isFavorite\":false,\"comment\":\"\",\"isMissing\":false,\"dateAdded\":-1,\"fileCreatedAt\":0,\"tags\":[2]},"
       "{\"id\":2,\"folderId\":1,\"path\":\"/lib/empty.wav\",\"name\":\"empty\",\"duration\":null,\"bpm\":null"
       ",\"bpmSource\":null,\"fileSize\":null,\"channels\":null,\"bitDepth\":null,\"sampleRate\":null,\"peakAbs\":null,\"rmsTotal\":null"
       ",\"category\":\"none\",\"isFavorite\":false,\"comment\":\"\",\"isMissing\":false,\"dateAdded\":0,\"fileCreatedAt\":null,\"tags\":[]},"
       "{\"id\":4,\"folderId\":1,\"path\":\"/lib/whole.wav\",\"name\":\"whole\",\"duration\":3.0,\"bpm\":120.0"
       ",\"bpmSource\":null,\"fileSize\":200000,\"channels\":2,\"bitDepth\":24,\"sampleRate\":44100,\"peakAbs\":1.0,\"rmsTotal\":0.0"
       ",\"category\":\"loop\",\"isFavorite\":false,\"comment\":\"\",\"isMissing\":false,\"dateAdded\":5,\"fileCreatedAt\":null,\"tags\":[1,2,3]}]"},
      {"missing files", missing,
       "[{\"id\":5,\"folderId\":1,\"path\":\"/lib/gone.wav\",\"name\":\"gone\",\"duration\":2.0,\"bpm\":null"
       ",\"bpmSource\":null,\"fileSize\":200000,\"channels\":2,\"bitDepth\":24,\"sampleRate\":44100,\"peakAbs\":null,\"rmsTotal\":null"
       ",\"category\":\"none\",\"isFavorite\":true,\"comment\":\"\",\"isMissing\":true,\"dateAdded\":7,\"fileCreatedAt\":null,\"tags\":[]}]"},
  };
  for (const auto& c : cases) EXPECT_EQ(answer(c.filters), c.expected) << c.name;
}

}  // namespace
}  // namespace tolvy::catalogue
