/*
 * Sends the catalogue's editing commands, with a few reads in between, through invoke_handler and
 * compares the JSON text of the answers. The steps run in sequence on one library, so an expected
 * answer may rest on earlier steps: the favourite flag, tempo, comment, category and tag set first
 * reappear in the duplicate listing. Afterwards the fake platform's record and direct queries show
 * what the commands left behind.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/dispatch.h"
#include "support/catalogue_edit.h"
#include "support/temp.h"

namespace tolvy::commands {
namespace {

using nlohmann::json;
using test::FileRow;

struct Answer {
  int count = 0;
  bool ok = false;
  std::string text;
};

Answer call(test::EditLibrary& lib, const std::string& name, const std::string& payload) {
  Payload p;
  p.json = json::parse(payload);
  Answer a;
  // The responder writes into a local by reference, so this helper suits only commands that answer
  // before invoke_handler returns.
  const bool handled = invoke_handler(lib.app, name, p, [&a](bool ok, std::string text) {
    ++a.count;
    a.ok = ok;
    a.text = std::move(text);
  });
  EXPECT_TRUE(handled) << name;
  return a;
}

// Every edit command once through the dispatcher, in one library whose ids
// are known: files 1 (a.wav), 2 (b.wav, a copy of 1), 3 (gone.wav, missing)
// and 4, a real file on disk.
TEST(CatalogueEditDispatch, EveryCommandAnswersThroughTheDispatcher) {
  test::EditLibrary lib;
  test::TempDir dir;
  const auto folder = lib.folder(dir.str());
  // Rows share name and levels and differ in path and missing flag, so the duplicate listing can
  // group them.
  auto row = [&](const std::string& name, std::int64_t missing) {
    FileRow r;
    r.folder_id = folder;
    r.path = dir.str() + "/" + name;
    r.name = "kick.wav";
    r.peak_abs = 0.5;
    r.rms_total = 0.25;
    r.is_missing = missing;
    r.peaks_mini = std::vector<std::uint8_t>{0x00, 0x00, 0x00, 0x3f};
    return lib.file(r);
  };
  // The payloads below name ids as literals, so a different insertion order has to stop the test
  // here.
  ASSERT_EQ(row("a.wav", 0), 1);
  ASSERT_EQ(row("b.wav", 0), 2);
  ASSERT_EQ(row("gone.wav", 1), 3);
  const std::string real = dir.str() + "/real.wav";
  test::write_file(real, "RIFF");
  // Recorded as missing although the file was just written: check_file_exists must answer true and
  // also clear the flag, which the last query checks.
  ASSERT_EQ(row("real.wav", 1), 4);

  // File 1 as get_duplicates must show it after the earlier steps: tempo 120.25 is stored as 120.3
  // with source manual, the comment keeps its outer spaces, and tag 1 is attached.
  const std::string file_one =
      R"({"id":1,"folderId":1,"path":")" + dir.str() +
      R"(/a.wav","name":"kick.wav","duration":2.0,"bpm":120.3,"bpmSource":"manual","fileSize":200000,)"
      R"("channels":2,"bitDepth":24,"sampleRate":44100,"peakAbs":0.5,"rmsTotal":0.25,"category":"bd",)"
      R"("isFavorite":true,"comment":" hi ","isMissing":false,"dateAdded":1700000000,"fileCreatedAt":null,)"
      R"("tags":[1])";
  struct Step {
    const char* command;
    std::string payload;
    bool ok;
    std::string text;
  };
  // Order matters. File 2 toggles to true and back to false, and the tag has to exist before it is
  // listed and removed. " Kick" is trimmed and lowercased, id 77 is left out of the peaks, and an
  // empty id list succeeds even with an unknown category.
  const Step steps[] = {
      {"set_favorites", R"({"ids":[1,3],"isFavorite":true})", true, "null"},
      {"toggle_favorite", R"({"id":2})", true, "true"},
      {"toggle_favorite", R"({"id":2})", true, "false"},
      {"toggle_favorite", R"({"id":99})", false, R"("Query returned no rows")"},
      {"set_manual_bpm", R"({"id":1,"bpm":120.25})", true, "null"},
      {"set_manual_bpm", R"({"id":1,"bpm":400.05})", false, R"("Tempo must be between 20 and 400")"},
      {"set_manual_bpm", R"({"id":2})", true, "null"},
      {"update_comment", R"({"id":1,"comment":" hi "})", true, "null"},
      {"update_category", R"({"id":1,"category":"bd"})", true, "null"},
      {"update_categories", R"({"ids":[],"category":"nonsense"})", true, "null"},
      {"update_categories", R"({"ids":[2],"category":"sd"})", true, "null"},
      {"check_file_exists", R"({"path":")" + real + R"("})", true, "true"},
      {"show_file_properties", R"({"path":"/any/where.wav"})", true, "null"},
      {"get_mini_peaks", R"({"ids":[1,3,77]})", true, R"({"1":[0.5],"3":[0.5]})"},
      {"add_tags_to_files", R"({"ids":[1,3],"names":[" Kick"]})", true, R"([{"id":1,"name":"kick","count":1}])"},
      {"add_tags_to_files", R"({"ids":[1],"names":["two words"]})", false, R"("A tag name cannot contain spaces")"},
      {"get_tags", "{}", true, R"([{"id":1,"name":"kick","count":1}])"},
      {"get_duplicates", "{}", false, ""},  // checked below
      {"delete_duplicates", R"({"groups":[[[2],[1]]],"mode":"permanent","transferMarkup":true})", false,
       R"("Duplicates can only be removed from the library or moved to the trash")"},
      {"delete_duplicates", R"({"groups":[{"deleteIds":[2],"survivorIds":[1]}],"mode":"library_only",)"
                            R"("transferMarkup":true})",
       true, R"({"deleted":1,"missing":0,"failed":0,"error":null})"},
      {"remove_tag_from_files", R"({"ids":[1],"tagId":1})", true, "null"},
      {"get_tags", "{}", true, "[]"},
      {"delete_files", R"({"ids":[3,99],"mode":"trash"})", true,
       R"({"deleted":1,"missing":1,"failed":0,"error":null})"},
      {"delete_missing_files", "{}", true, "1"},
  };
  for (const auto& step : steps) {
    const Answer a = call(lib, step.command, step.payload);
    EXPECT_EQ(a.count, 1) << step.command;
    // The table's ok and text for this command are never compared. Only the start, up to file 2's
    // id, and the end of the answer are checked.
    if (std::string(step.command) == "get_duplicates") {
      ASSERT_TRUE(a.ok) << a.text;
      EXPECT_TRUE(a.text.starts_with(R"({"rows":[)" + file_one + R"(,"groupIndex":0,"level":"green"},{"id":2,)"))
          << a.text;
      EXPECT_TRUE(a.text.ends_with(R"(],"skippedNull":0,"groups":1})")) << a.text;
      continue;
    }
    EXPECT_EQ(a.ok, step.ok) << step.command << " " << step.payload << ": " << a.text;
    EXPECT_EQ(a.text, step.text) << step.command << " " << step.payload;
  }
  EXPECT_EQ(lib.platform.properties_shown, std::vector<std::string>{"/any/where.wav"});
  // Files 2 and 3 are gone; file 4 survives delete_missing_files because its flag was cleared
  // earlier.
  EXPECT_EQ(lib.integers("SELECT id FROM files ORDER BY id"), (std::vector<std::int64_t>{1, 4}));
  EXPECT_EQ(*lib.integer("SELECT is_missing FROM files WHERE id = 4"), 0);
}

}  // namespace
}  // namespace tolvy::commands
