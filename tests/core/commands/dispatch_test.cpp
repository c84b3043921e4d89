/*
 * Pins down how invoke_handler turns a command name and a payload into one answer: the name is
 * matched, the page's arguments are read in a fixed order, managed state is looked up, and only
 * then does the command do its work. One table lists individual payloads with their answers, and a
 * second probes the parameters and state of the commands by position. Smaller tests cover names,
 * the cancel flag, settings, a poisoned lock, exceptions and add_folder, which answers from a
 * task. Harness supplies an application that has no state until manage is called, and the text
 * helpers build the expected errors.
 */
#include "commands/dispatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "support/async_answer.h"
#include "support/fake_platform.h"
#include "support/library.h"
#include "support/temp.h"

namespace tolvy::commands {
namespace {

using nlohmann::json;

// Which managed state a case registers before the call.
enum class Managed { None, DbOnly, All };

// What a call did: whether the name was taken, how often and how it was
// answered.
struct Outcome {
  // Kept apart from answers: a declined name must give false with no answer, a taken one true with
  // exactly one.
  bool handled = false;
  int answers = 0;
  bool ok = false;
  // The answer as JSON text, so an error arrives here with its quotes and escapes.
  std::string text;
};

// A fresh application with a recording platform; state is registered on request.
struct Harness {
  // May be called after a first command, as the cancel test does, to see the same application
  // without and then with state. Managed::None leaves db null, so a test that uses db directly has
  // to ask for more.
  void manage(Managed m) {
    if (m == Managed::None) return;
    db = test::make_app_db();
    app.state.manage<AppDb>(db);
    // Leaving ScanState out while the database is there is the only way to reach the error that
    // names scanState for a command that looks up db first.
    if (m == Managed::All) app.state.manage<ScanState>(scan);
  }

  // `payload`: JSON text, or nullopt for a raw-bytes payload.
  Outcome call(const std::string& name, const std::optional<std::string>& payload) {
    Payload p;
    // A payload whose json stays unset is what the dispatcher takes for raw bytes; that differs
    // from the JSON text null, which is a value.
    if (payload) p.json = json::parse(*payload);
    Outcome out;
    // The responder captures a local by reference, which holds only for commands that answer
    // before invoke_handler returns. add_folder answers from a task and therefore goes through
    // AsyncAnswer instead.
    out.handled = invoke_handler(app, name, p, [&out](bool ok, std::string text) {
      ++out.answers;
      out.ok = ok;
      out.text = std::move(text);
    });
    return out;
  }

  // Declared ahead of app because app's initialiser uses it, and members are built in declaration
  // order.
  test::FakePlatform platform;
  App app{platform};
  std::shared_ptr<AppDb> db;
  // Exists from the start but is unknown to app until manage(Managed::All). The test and the
  // application then share one object, so a flag set by a command can be read here.
  std::shared_ptr<ScanState> scan = std::make_shared<ScanState>();
};

// Tests that follow one application through several calls use the inherited members directly; the
// two table tests create separate Harness objects instead.
class Dispatch : public ::testing::Test, public Harness {};

// Quotes and escapes a plain text the way an error answer is sent: say "hi" becomes "say \"hi\""
// with the outer quotes included.
std::string json_text(const std::string& s) { return json(s).dump(); }

// Common frame of the argument errors. The key and command come first and the reason follows the
// colon, so missing and bytes only have to supply their reasons.
std::string invalid(const std::string& key, const std::string& command, const std::string& reason) {
  return "invalid args `" + key + "` for command `" + command + "`: " + reason;
}

// The command and key appear twice, once in the frame and once in the reason: "invalid args `id`
// for command `toggle_favorite`: command toggle_favorite missing required key id".
std::string missing(const std::string& key, const std::string& command) {
  return invalid(key, command, "command " + command + " missing required key " + key);
}

// A bytes payload has no keys at all, so the key named here is the first one the command reads,
// even when that one is optional.
std::string bytes(const std::string& key, const std::string& command) {
  return invalid(key, command,
                 "command " + command + " expected a value for key " + key + " but the IPC call used a bytes payload");
}

// Has no "invalid args" frame, which lets the table test tell a failed argument from a failed
// state lookup by the text alone.
std::string not_managed(const std::string& key, const std::string& command) {
  return "state not managed for field `" + key + "` on command `" + command +
         "`. You must call `.manage()` before using this command";
}

struct Case {
  const char* name;
  const char* command;
  std::optional<std::string> payload;  // nullopt: raw bytes
  Managed managed;
  // Also decides how the answer is compared: raw for a success, through json_text for an error.
  bool ok;
  std::string answer;  // the success JSON text, or the error text (unquoted)
};

// Reading stops at the first parameter that fails, and state is looked up only after the
// arguments. So get_files with an empty object and no state must complain about filters, not db,
// and a bad group element is reported even though mode and transferMarkup are absent as well.
TEST_F(Dispatch, ArgumentsAndStateAreObtainedInTableOrder) {
  // 9223372036854775808 is one above the largest i64, so it is refused as a value, not as a type.
  // 5.0 is no integer, yet 120 passes as an f64. Optional parameters treat null, absence and a
  // non-object payload alike, but a bytes payload is still an error. A mode may be text or a map
  // with one null entry. The successful answers are those of an empty library, where deleting id 1
  // still reports one deleted.
  const Case cases[] = {
      // FiltersDto
      {"filters valid", "get_files", R"({"filters": {"search": "kick"}})", Managed::All, true, R"([])"},
      {"filters as array", "get_files", R"({"filters": [null,null,null,null,null,null,null,null,null,null,null,null,
        null,null,null,null,null,null,null]})", Managed::All, true, R"([])"},
      {"filters absent", "get_files", R"({})", Managed::All, false, missing("filters", "get_files")},
      {"filters null", "get_files", R"({"filters": null})", Managed::All, false,
       invalid("filters", "get_files", "invalid type: null, expected struct FiltersDto")},
      {"filters wrong type", "get_files", R"({"filters": "all"})", Managed::All, false,
       invalid("filters", "get_files", "invalid type: string \"all\", expected struct FiltersDto")},
      {"filters bytes", "get_files", std::nullopt, Managed::All, false, bytes("filters", "get_files")},
      {"filters before state", "get_files", R"({})", Managed::None, false, missing("filters", "get_files")},
      {"db not managed", "get_files", R"({"filters": {}})", Managed::None, false, not_managed("db", "get_files")},
      // optional integer and optional text
      {"optionals absent", "get_filter_options", R"({})", Managed::All, true, R"({"categories":[],"sampleRates":[],"bitDepths":[],"channels":[],"durationCounts":[0,0,0,0,0],"sizeCounts":[0,0,0,0],"bpmValues":[],"tags":[]})"},
      {"optionals null", "get_filter_options",
       R"({"folderId": null, "subdirPath": null, "search": null, "sidebarFilter": null})", Managed::All, true,
       R"({"categories":[],"sampleRates":[],"bitDepths":[],"channels":[],"durationCounts":[0,0,0,0,0],"sizeCounts":[0,0,0,0],"bpmValues":[],"tags":[]})"},
      {"optionals of a non-object payload", "get_filter_options", R"([1, 2])", Managed::All, true,
       R"({"categories":[],"sampleRates":[],"bitDepths":[],"channels":[],"durationCounts":[0,0,0,0,0],"sizeCounts":[0,0,0,0],"bpmValues":[],"tags":[]})"},
      {"optionals bytes name the first key", "get_filter_options", std::nullopt, Managed::All, false,
       bytes("folderId", "get_filter_options")},
      {"optional integer wrong type", "get_filter_options", R"({"folderId": "1"})", Managed::All, false,
       invalid("folderId", "get_filter_options", "invalid type: string \"1\", expected i64")},
      {"optional text wrong type after a valid one", "get_filter_options", R"({"folderId": 3, "subdirPath": 5})",
       Managed::All, false, invalid("subdirPath", "get_filter_options", "invalid type: integer `5`, expected a string")},
      {"optional integer exceeding i64", "set_folder_excluded",
       R"({"path": "/x", "excluded": true, "excludedAt": 9223372036854775808})", Managed::All, false,
       invalid("excludedAt", "set_folder_excluded",
               "invalid value: integer `9223372036854775808`, expected i64")},
      {"optional integer as text", "set_folder_excluded", R"({"path": "/x", "excluded": true, "excludedAt": "now"})",
       Managed::All, false,
       invalid("excludedAt", "set_folder_excluded", "invalid type: string \"now\", expected i64")},
      {"optional integer null", "set_folder_excluded", R"({"path": "/x", "excluded": false, "excludedAt": null})",
       Managed::All, true, R"(null)"},
      // boolean
      {"boolean absent", "delete_duplicates", R"({"groups": [], "mode": "trash"})", Managed::All, false,
       missing("transferMarkup", "delete_duplicates")},
      {"boolean null", "delete_duplicates", R"({"groups": [], "mode": "trash", "transferMarkup": null})",
       Managed::All, false,
       invalid("transferMarkup", "delete_duplicates", "invalid type: null, expected a boolean")},
      {"boolean as integer", "set_favorites", R"({"ids": [1], "isFavorite": 1})", Managed::All, false,
       invalid("isFavorite", "set_favorites", "invalid type: integer `1`, expected a boolean")},
      {"boolean valid", "set_favorites", R"({"ids": [1], "isFavorite": false})", Managed::All, true,
       R"(null)"},
      // list of groups and DeleteMode
      {"groups wrong type", "delete_duplicates", R"({"groups": {}, "mode": "trash", "transferMarkup": true})",
       Managed::All, false, invalid("groups", "delete_duplicates", "invalid type: map, expected a sequence")},
      {"group element error", "delete_duplicates", R"({"groups": [{"deleteIds": [3]}]})", Managed::All, false,
       invalid("groups", "delete_duplicates", "missing field `survivorIds`")},
      {"groups valid", "delete_duplicates",
       R"({"groups": [[[1], [2]]], "mode": {"library_only": null}, "transferMarkup": true})", Managed::All, true,
       R"({"deleted":1,"missing":0,"failed":0,"error":null})"},
      {"mode null", "delete_folder_files", R"({"path": "/x", "mode": null})", Managed::All, false,
       invalid("mode", "delete_folder_files", "invalid type: null, expected string or map")},
      // list of integers, first failing parameter wins
      {"invalid ids and no mode", "delete_files", R"({"ids": "1"})", Managed::All, false,
       invalid("ids", "delete_files", "invalid type: string \"1\", expected a sequence")},
      {"valid ids and no mode", "delete_files", R"({"ids": [1]})", Managed::All, false, missing("mode", "delete_files")},
      {"mode in the wrong case", "delete_files", R"({"ids": [1], "mode": "Trash"})", Managed::All, false,
       invalid("mode", "delete_files",
               "unknown variant `Trash`, expected one of `library_only`, `trash`, `permanent`")},
      {"ids with a null element", "get_mini_peaks", R"({"ids": [1, null]})", Managed::All, false,
       invalid("ids", "get_mini_peaks", "invalid type: null, expected i64")},
      {"ids absent", "get_mini_peaks", R"({})", Managed::All, false, missing("ids", "get_mini_peaks")},
      // list of text
      {"names with a number", "add_tags_to_files", R"({"ids": [1], "names": ["a", 2]})", Managed::All, false,
       invalid("names", "add_tags_to_files", "invalid type: integer `2`, expected a string")},
      {"paths null", "get_folder_file_counts", R"({"paths": null})", Managed::All, false,
       invalid("paths", "get_folder_file_counts", "invalid type: null, expected a sequence")},
      {"paths valid", "get_folder_file_counts", R"({"paths": []})", Managed::All, true,
       R"({})"},
      // integer
      {"integer as float", "toggle_favorite", R"({"id": 5.0})", Managed::All, false,
       invalid("id", "toggle_favorite", "invalid type: floating point `5.0`, expected i64")},
      {"integer as text", "toggle_favorite", R"({"id": "5"})", Managed::All, false,
       invalid("id", "toggle_favorite", "invalid type: string \"5\", expected i64")},
      {"integer null", "get_audio_levels", R"({"id": null})", Managed::All, false,
       invalid("id", "get_audio_levels", "invalid type: null, expected i64")},
      {"integer out of range", "remove_tag_from_files", R"({"ids": [], "tagId": 9223372036854775808})", Managed::All,
       false,
       invalid("tagId", "remove_tag_from_files", "invalid value: integer `9223372036854775808`, expected i64")},
      // optional number
      {"optional number integer", "set_manual_bpm", R"({"id": 1, "bpm": 120})", Managed::All, true,
       R"(null)"},
      {"optional number absent", "set_manual_bpm", R"({"id": 1})", Managed::All, true, R"(null)"},
      {"optional number null", "set_manual_bpm", R"({"id": 1, "bpm": null})", Managed::All, true,
       R"(null)"},
      {"optional texts valid", "get_filter_options",
       R"({"folderId": 1, "subdirPath": "/s", "search": "kick", "sidebarFilter": "favorites"})", Managed::All, true,
       R"({"categories":[],"sampleRates":[],"bitDepths":[],"channels":[],"durationCounts":[0,0,0,0,0],"sizeCounts":[0,0,0,0],"bpmValues":[],"tags":[]})"},
      {"list of integers null", "update_categories", R"({"ids": null, "category": "bd"})", Managed::All, false,
       invalid("ids", "update_categories", "invalid type: null, expected a sequence")},
      {"groups absent", "delete_duplicates", R"({"mode": "trash", "transferMarkup": true})", Managed::All, false,
       missing("groups", "delete_duplicates")},
      {"list of text absent", "add_tags_to_files", R"({"ids": []})", Managed::All, false,
       missing("names", "add_tags_to_files")},
      {"optional number as text", "set_manual_bpm", R"({"id": 1, "bpm": "120"})", Managed::All, false,
       invalid("bpm", "set_manual_bpm", "invalid type: string \"120\", expected f64")},
      // text
      {"text absent", "check_file_exists", R"({})", Managed::All, false, missing("path", "check_file_exists")},
      {"text null", "update_comment", R"({"id": 1, "comment": null})", Managed::All, false,
       invalid("comment", "update_comment", "invalid type: null, expected a string")},
      {"text as number", "get_audio_meta", R"({"path": 1})", Managed::None, false,
       invalid("path", "get_audio_meta", "invalid type: integer `1`, expected a string")},
      {"text bytes", "set_window_theme", std::nullopt, Managed::None, false, bytes("theme", "set_window_theme")},
      {"second text absent", "rescan_folder", R"({"folderId": 1})", Managed::All, false,
       missing("path", "rescan_folder")},
      // state after arguments, in the order db, scanState
      {"scan without folder id names it before any state", "scan_folder", R"({})", Managed::None, false,
       missing("folderId", "scan_folder")},
      {"scan without any state names db", "scan_folder", R"({"folderId": 1})", Managed::None, false,
       not_managed("db", "scan_folder")},
      {"scan without ScanState names it", "scan_folder", R"({"folderId": 1})", Managed::DbOnly, false,
       not_managed("scanState", "scan_folder")},
      {"scan with every state", "scan_folder", R"({"folderId": 1})", Managed::All, false, "Query returned no rows"},
      {"tempo area takes no db", "estimate_tempo_area", R"({"root": "/x"})", Managed::DbOnly, false,
       not_managed("scanState", "estimate_tempo_area")},
      {"rescan all without state", "rescan_all", std::nullopt, Managed::None, false, not_managed("db", "rescan_all")},
      // injected-only commands read nothing from the payload
      {"stats with an empty object", "get_stats", R"({})", Managed::All, true, R"({"totalFiles":0,"totalSize":0,"totalDuration":0.0})"},
      {"stats with an array", "get_stats", R"([1])", Managed::All, true, R"({"totalFiles":0,"totalSize":0,"totalDuration":0.0})"},
      {"stats with bytes", "get_stats", std::nullopt, Managed::All, true, R"({"totalFiles":0,"totalSize":0,"totalDuration":0.0})"},
      {"stats with a string", "get_stats", R"("x")", Managed::All, true, R"({"totalFiles":0,"totalSize":0,"totalDuration":0.0})"},
      {"counts with bytes", "get_sidebar_counts", std::nullopt, Managed::All, true, R"({"all":0,"favorites":0,"withComments":0,"missing":0})"},
      // keys named after injected values, and other keys, are ignored
      {"db and app keys ignored", "get_folders", R"({"db": 1, "app": "x", "scanState": null})", Managed::All, true,
       R"([])"},
      {"extra keys ignored", "get_tags", R"({"zzz": [], "Ids": 1})", Managed::All, true, R"([])"},
  };
  for (const auto& c : cases) {
    // Some cases write, such as set_folder_excluded, so each gets its own application and its
    // answer cannot depend on the cases before it.
    Harness fresh;
    fresh.manage(c.managed);
    const Outcome out = fresh.call(c.command, c.payload);
    // Without a taken name there is no answer to compare, hence the stop.
    ASSERT_TRUE(out.handled) << c.name;
    EXPECT_EQ(out.answers, 1) << c.name;
    EXPECT_EQ(out.ok, c.ok) << c.name;
    // The table keeps error texts readable and unquoted; the quoting is added only here.
    EXPECT_EQ(out.text, c.ok ? c.answer : json_text(c.answer)) << c.name;
  }
}

// The command table itself: every command's page keys, their kinds and order,
// then its injected state in the order db, scanState. Each parameter is
// probed with the earlier ones valid and it and the later ones wrong, so the
// answer names exactly that parameter; an absent key shows whether its kind
// is optional.
enum class Kind { Text, I64, Bool, OptI64, OptText, OptF64, TextList, I64List, Groups, Filters, Mode };

struct KindProbe {
  // True when an absent key is accepted, in which case reading moves on to the next parameter.
  bool optional;
  const char* valid;   // JSON the kind accepts
  const char* wrong;   // JSON only this kind refuses with `refusal`
  const char* refusal;
};

// The valid values are also run for real at the end of the table test, delete commands included.
// That is why the lists are empty, the path is an unlikely one and the mode is library_only; keep
// replacements just as harmless. Where lists are concerned the wrong value sits inside the list,
// so the refusal shows the element type: [5] is a sequence but not a DuplicateDeleteGroup.
KindProbe probe(Kind k) {
  switch (k) {
    case Kind::Text: return {false, R"("/no/such/audit/path")", "1", "invalid type: integer `1`, expected a string"};
    case Kind::I64: return {false, "1", "1.5", "invalid type: floating point `1.5`, expected i64"};
    case Kind::Bool: return {false, "true", "1", "invalid type: integer `1`, expected a boolean"};
    case Kind::OptI64: return {true, "1", "1.5", "invalid type: floating point `1.5`, expected i64"};
    case Kind::OptText: return {true, R"("x")", "1", "invalid type: integer `1`, expected a string"};
    case Kind::OptF64: return {true, "120", R"("x")", "invalid type: string \"x\", expected f64"};
    case Kind::TextList: return {false, "[]", "[1.5]", "invalid type: floating point `1.5`, expected a string"};
    case Kind::I64List: return {false, "[]", R"(["x"])", "invalid type: string \"x\", expected i64"};
    case Kind::Groups: return {false, "[]", "[5]", "invalid type: integer `5`, expected struct DuplicateDeleteGroup"};
    case Kind::Filters: return {false, "{}", "5", "invalid type: integer `5`, expected struct FiltersDto"};
    case Kind::Mode: return {false, R"("library_only")", "5", "invalid type: integer `5`, expected string or map"};
  }
  // The kinds listed above all return from the switch. A new one needs its own case, because this
  // empty probe carries null texts.
  return {};
}

struct Param {
  const char* key;
  Kind kind;
};

struct TableRow {
  const char* command;
  std::vector<Param> params;   // page arguments in order
  std::vector<const char*> state;  // injected state looked up, in order
};

// A row is tested in three stages: each parameter wrong and then absent, each piece of state
// missing, and finally, for commands without scanState, a call that gets through to the command's
// work.
TEST(DispatchTable, KeysKindsAndOrderOfEveryCommand) {
  using K = Kind;
  // The order of rows does not matter, but the order inside params and state does, since it is
  // what the probes verify.
  const TableRow table[] = {
      {"get_files", {{"filters", K::Filters}}, {"db"}},
      {"get_filter_options",
       {{"folderId", K::OptI64}, {"subdirPath", K::OptText}, {"search", K::OptText}, {"sidebarFilter", K::OptText}},
       {"db"}},
      {"get_sidebar_counts", {}, {"db"}},
      {"get_stats", {}, {"db"}},
      {"get_collection_stats", {}, {"db"}},
      {"get_folder_file_counts", {{"paths", K::TextList}}, {"db"}},
      {"get_mini_peaks", {{"ids", K::I64List}}, {"db"}},
      {"get_audio_levels", {{"id", K::I64}}, {"db"}},
      {"get_audio_meta", {{"path", K::Text}}, {}},
      {"get_duplicates", {}, {"db"}},
      {"delete_duplicates", {{"groups", K::Groups}, {"mode", K::Mode}, {"transferMarkup", K::Bool}}, {"db"}},
      {"delete_files", {{"ids", K::I64List}, {"mode", K::Mode}}, {"db"}},
      {"delete_missing_files", {}, {"db"}},
      {"set_favorites", {{"ids", K::I64List}, {"isFavorite", K::Bool}}, {"db"}},
      {"toggle_favorite", {{"id", K::I64}}, {"db"}},
      {"set_manual_bpm", {{"id", K::I64}, {"bpm", K::OptF64}}, {"db"}},
      {"update_comment", {{"id", K::I64}, {"comment", K::Text}}, {"db"}},
      {"update_category", {{"id", K::I64}, {"category", K::Text}}, {"db"}},
      {"update_categories", {{"ids", K::I64List}, {"category", K::Text}}, {"db"}},
      {"check_file_exists", {{"path", K::Text}}, {"db"}},
      {"show_file_properties", {{"path", K::Text}}, {}},
      {"get_tags", {}, {"db"}},
      {"add_tags_to_files", {{"ids", K::I64List}, {"names", K::TextList}}, {"db"}},
      {"remove_tag_from_files", {{"ids", K::I64List}, {"tagId", K::I64}}, {"db"}},
      {"get_folders", {}, {"db"}},
      {"get_subdirs", {{"path", K::Text}}, {"db"}},
      {"scan_folder", {{"folderId", K::I64}}, {"db", "scanState"}},
      {"rescan_folder", {{"folderId", K::I64}, {"path", K::Text}}, {"db", "scanState"}},
      {"rescan_all", {}, {"db", "scanState"}},
      {"cancel_scan", {}, {"scanState"}},
      {"delete_folder_files", {{"path", K::Text}, {"mode", K::Mode}}, {"db"}},
      {"set_folder_excluded", {{"path", K::Text}, {"excluded", K::Bool}, {"excludedAt", K::OptI64}}, {"db"}},
      {"list_excluded_folders", {}, {"db"}},
      {"estimate_tempo_area", {{"root", K::Text}}, {"scanState"}},
      {"get_setting", {{"key", K::Text}}, {"db"}},
      {"set_setting", {{"key", K::Text}, {"value", K::Text}}, {"db"}},
      {"set_window_theme", {{"theme", K::Text}}, {}},
      {"get_db_path", {}, {}},
  };
  // Catches a row dropped by accident; a command added to the table has to raise this number too.
  ASSERT_EQ(std::size(table), 38u);  // with add_folder, whose task is tested below
  test::TempDir data;
  // get_db_path needs no state, so the last stage below really runs it, and the
  // DbPathAndThemeNeedNoManagedState test shows that its answer lies under this directory. data is
  // declared first so that it outlives the override.
  test::ScopedEnv xdg("XDG_DATA_HOME", data.str());

  for (const auto& row : table) {
    const std::string cmd = row.command;
    // Keys 0..i-1 valid, key i as given (or absent), later keys wrong.
    auto payload = [&](std::size_t i, const char* value_i) {
      json p = json::object();
      for (std::size_t j = 0; j < row.params.size(); ++j) {
        const KindProbe k = probe(row.params[j].kind);
        // For delete_duplicates with i = 1 and the wrong mode this builds groups [], mode 5 and
        // transferMarkup 1. The answer must then name mode: groups is fine, and transferMarkup,
        // though wrong, has not been read yet.
        const char* v = j < i ? k.valid : j == i ? value_i : k.wrong;
        // A null value_i leaves key i out altogether, which is not the same as sending JSON null.
        if (v != nullptr) p[row.params[j].key] = json::parse(v);
      }
      return p.dump();
    };
    for (std::size_t i = 0; i < row.params.size(); ++i) {
      const Param& param = row.params[i];
      const KindProbe k = probe(param.kind);
      // No state is registered, so a command that looked up its state before reading its arguments
      // would answer with the wrong error here.
      Harness h;
      const Outcome wrong = h.call(cmd, payload(i, k.wrong));
      EXPECT_EQ(wrong.text, json_text(invalid(param.key, cmd, k.refusal))) << cmd << " " << param.key;

      // Absent: a required key is named; an optional one lets the next
      // parameter (already wrong) answer instead.
      const Outcome absent = h.call(cmd, payload(i, nullptr));
      if (!k.optional) {
        EXPECT_EQ(absent.text, json_text(missing(param.key, cmd))) << cmd << " " << param.key;
      } else {
        // Only the absence of this key's name is checked, because who answers instead varies. With
        // folderId left out it is subdirPath, already wrong; with bpm, the last parameter of
        // set_manual_bpm, it is the unregistered db.
        EXPECT_EQ(absent.text.find("`" + std::string(param.key) + "`"), std::string::npos)
            << cmd << " " << param.key << ": " << absent.text;
      }
    }
    // Every page argument valid: the injected state follows, db before scanState.
    const std::string all_valid = payload(row.params.size(), nullptr);
    for (std::size_t s = 0; s < row.state.size(); ++s) {
      Harness h;
      // For scan_folder the first round has no state and must name db, and the second has only the
      // database and must name scanState. For cancel_scan the single round already names
      // scanState.
      h.manage(s == 0 ? Managed::None : Managed::DbOnly);
      const Outcome out = h.call(cmd, all_valid);
      EXPECT_EQ(out.text, json_text(not_managed(row.state[s], cmd))) << cmd << " state " << s;
    }
    // A command without scanState looks nothing else up once db is there, and
    // one without any state runs its work once its arguments are read.
    const bool scan_state = std::find(row.state.begin(), row.state.end(), std::string_view("scanState")) !=
                            row.state.end();
    // Commands that need scanState end with the lookup checks above, so this test starts no scan.
    if (!scan_state) {
      Harness h;
      h.manage(row.state.empty() ? Managed::None : Managed::DbOnly);
      const Outcome out = h.call(cmd, all_valid);
      // What the command answers is left open, since it may fail for reasons of its own, such as a
      // path that does not exist. It must only answer once and not with an argument or state
      // error.
      EXPECT_EQ(out.answers, 1) << cmd;
      EXPECT_EQ(out.text.find("invalid args"), std::string::npos) << cmd << ": " << out.text;
      EXPECT_EQ(out.text.find("state not managed"), std::string::npos) << cmd << ": " << out.text;
    }
  }
}

TEST_F(Dispatch, NamesMatchByteForByte) {
  const char* declined[] = {"GET_FILES", "get_files ", " get_files", "getFiles", "get-files", "", "get_file",
                            "Get_files", "plugin:window|set_size", "cancel_scan\n"};
  // With full state and a payload that get_files accepts, the name is the only thing left that can
  // cause a refusal.
  manage(Managed::All);
  for (const char* name : declined) {
    const Outcome out = call(name, R"({"filters": {}})");
    EXPECT_FALSE(out.handled) << name;
    EXPECT_EQ(out.answers, 0) << name;
  }
  // The explicit length of 10 keeps the null character after the nine letters and underscore of
  // get_files. Without it the string would end there and be the valid name.
  EXPECT_FALSE(call(std::string("get_files\0", 10), R"({})").handled);
}

TEST_F(Dispatch, EveryOneOfTheThirtyNineNamesIsTaken) {
  const char* names[] = {
      "get_files", "get_filter_options", "get_sidebar_counts", "get_stats", "get_collection_stats",
      "get_folder_file_counts", "get_mini_peaks", "get_audio_levels", "get_audio_meta", "get_duplicates",
      "delete_duplicates", "delete_files", "delete_missing_files", "set_favorites", "toggle_favorite",
      "set_manual_bpm", "update_comment", "update_category", "update_categories", "check_file_exists",
      "show_file_properties", "get_tags", "add_tags_to_files", "remove_tag_from_files", "get_folders",
      "get_subdirs", "scan_folder", "rescan_folder", "rescan_all", "cancel_scan", "delete_folder_files",
      "set_folder_excluded", "list_excluded_folders", "estimate_tempo_area", "get_setting", "set_setting",
      "set_window_theme", "get_db_path",
  };
  ASSERT_EQ(std::size(names), 38u);  // add_folder answers from its task: see its own test
  test::TempDir data;
  // get_db_path has neither arguments nor state to fail on, so it does its work in the loop below
  // and needs a directory of its own.
  test::ScopedEnv xdg("XDG_DATA_HOME", data.str());
  for (const char* name : names) {
    // Bytes and no state make most commands fail at once, on their first key or on their state, so
    // the names can be tried without the edits, deletions and scans behind them. Being taken and
    // answered once is all that counts here.
    const Outcome out = call(name, std::nullopt);  // no state, raw bytes
    EXPECT_TRUE(out.handled) << name;
    EXPECT_EQ(out.answers, 1) << name;
  }
}

TEST_F(Dispatch, CancelScanSetsTheFlagAndAnswersNull) {
  EXPECT_EQ(call("cancel_scan", R"({})").text, json_text(not_managed("scanState", "cancel_scan")));
  manage(Managed::All);
  // Establishes that the flag was clear, so that the later check proves the command set it.
  ASSERT_FALSE(scan->cancel->load());
  // The raw bytes show that cancel_scan reads nothing from its payload.
  const Outcome out = call("cancel_scan", std::nullopt);
  EXPECT_TRUE(out.ok);
  EXPECT_EQ(out.text, "null");
  EXPECT_TRUE(scan->cancel->load());
  // Cancelling touches only the cancel flag and does not make a scan look as if it were running.
  EXPECT_FALSE(scan->running->load());
  EXPECT_EQ(call("cancel_scan", R"({})").text, "null");  // no job running: the flag simply stays set
  EXPECT_TRUE(scan->cancel->load());
}

TEST_F(Dispatch, SettingsRoundTripThroughTheRealHandlers) {
  manage(Managed::All);
  // A setting that was never stored is a success with null, not an error. The db key in the
  // payload must not be taken for the injected database.
  Outcome absent = call("get_setting", R"({"key": "theme", "db": "ignored"})");
  EXPECT_TRUE(absent.ok);
  EXPECT_EQ(absent.text, "null");
  // Quotes and Cyrillic letters have to survive both directions, reading the argument and writing
  // the answer.
  Outcome set = call("set_setting", R"({"key": "theme", "value": "dark \"night\" тема"})");
  EXPECT_TRUE(set.ok);
  EXPECT_EQ(set.text, "null");
  Outcome got = call("get_setting", R"({"key": "theme"})");
  EXPECT_TRUE(got.ok);
  // Compared after parsing, so the test does not depend on how the answer escapes its characters.
  EXPECT_EQ(json::parse(got.text), json("dark \"night\" тема"));
  EXPECT_EQ(call("set_setting", R"({"key": "theme"})").text, json_text(missing("value", "set_setting")));
}

TEST_F(Dispatch, PoisonedLockAnswersThePoisonedText) {
  manage(Managed::All);
  // From here on, a command that takes the database lock is expected to answer with the fixed
  // poisoned text, whether it reads or writes.
  db->poison();
  for (const char* payload : {R"({"key": "theme"})", R"({"key": "theme", "value": "x"})"}) {
    // Only set_setting has a value argument, so the payload itself selects the command.
    const std::string name = std::string(payload).find("value") != std::string::npos ? "set_setting" : "get_setting";
    const Outcome out = call(name, payload);
    EXPECT_FALSE(out.ok) << name;
    EXPECT_EQ(out.text, json_text("poisoned lock: another task failed inside")) << name;
  }
  // Arguments are still read first.
  EXPECT_EQ(call("get_setting", R"({})").text, json_text(missing("key", "get_setting")));
}

TEST_F(Dispatch, ErrorTextsReachThePageAsOneJsonString) {
  manage(Managed::All);
  // Quotes, a backslash and Cyrillic letters are copied into the error text, which would break the
  // JSON if the text were merely wrapped in quotes.
  const std::string mode = "Корзина \"x\" \\ y";
  // The braces build an object with ids [1] and the mode above, because pairs that start with a
  // string become keys. The ids must be valid, or the error would concern them and never reach
  // mode.
  const Outcome out = call("delete_files", json({{"ids", {1}}, {"mode", mode}}).dump());
  ASSERT_FALSE(out.ok);
  const json value = json::parse(out.text);
  ASSERT_TRUE(value.is_string());
  // Decoding must return the text unchanged, with neither a missing nor a doubled level of
  // escaping.
  EXPECT_EQ(value.get<std::string>(),
            invalid("mode", "delete_files",
                    "unknown variant `" + mode + "`, expected one of `library_only`, `trash`, `permanent`"));
}

TEST_F(Dispatch, DbPathAndThemeNeedNoManagedState) {
  test::TempDir data;
  test::ScopedEnv xdg("XDG_DATA_HOME", data.str());
  // Raw bytes and no registered state still succeed, because the path is derived from the
  // environment and not from an open database.
  const Outcome path = call("get_db_path", std::nullopt);
  EXPECT_TRUE(path.ok);
  const json p = json::parse(path.text);
  ASSERT_TRUE(p.is_string());
  EXPECT_EQ(p.get<std::string>(), (data.path() / "Tolvy" / "library.db").string());

  // The app key is ignored like db and scanState elsewhere; only theme is read.
  const Outcome theme = call("set_window_theme", R"({"theme": "dark", "app": 1})");
  EXPECT_TRUE(theme.ok) << theme.text;
  EXPECT_EQ(theme.text, "null");
  // Checked before indexing. The null answer alone would not show that the theme reached the
  // platform exactly once and with the right value.
  ASSERT_EQ(platform.themes.size(), 1u);
  EXPECT_EQ(platform.themes[0], WindowTheme::Dark);
}

// A platform whose theme switch throws, standing in for a command body that
// fails by an exception.
class ThrowingPlatform : public test::FakePlatform {
 public:
  // set_window_theme needs no managed state, so a valid theme leads straight to this throw.
  Status set_window_theme(WindowTheme) override { throw std::runtime_error("boom"); }
};

// The exception must not leave invoke_handler. The name still counts as taken, and the caller gets
// one error answer made of the command name and the exception's own text.
TEST(DispatchFailures, AnExceptionInACommandIsAnsweredAsItsError) {
  ThrowingPlatform platform;
  App app(platform);
  Payload p{json::parse(R"({"theme": "light"})")};
  int answers = 0;
  std::string text;
  EXPECT_TRUE(invoke_handler(app, "set_window_theme", p, [&](bool ok, std::string t) {
    // Counted because a command that had answered before throwing could otherwise be answered a
    // second time unnoticed.
    ++answers;
    EXPECT_FALSE(ok);
    text = std::move(t);
  }));
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(text, json_text("command set_window_theme failed: boom"));
}

TEST_F(Dispatch, AddFolderAnswersFromItsTask) {
  // Here the call may return before the answer exists, so the test waits for it instead of reading
  // a local as Harness::call does.
  auto unmanaged = std::make_shared<test::AsyncAnswer>();
  // The empty Payload counts as raw bytes, yet the error concerns db: add_folder reads no
  // arguments, so its state lookup is the first thing that can fail.
  ASSERT_TRUE(invoke_handler(app, "add_folder", Payload{}, unmanaged->responder()));
  ASSERT_TRUE(unmanaged->wait());
  EXPECT_FALSE(unmanaged->ok);
  EXPECT_EQ(unmanaged->text, json_text(not_managed("db", "add_folder")));

  manage(Managed::All);
  auto managed = std::make_shared<test::AsyncAnswer>();
  // A path of the wrong type must make no difference either, since the folder comes from the
  // picker and not from the payload.
  ASSERT_TRUE(invoke_handler(app, "add_folder", Payload{json::parse(R"({"path": 5})")}, managed->responder()));
  // The fields are read only after the wait succeeds; a task that never answers ends the test
  // here.
  ASSERT_TRUE(managed->wait());
  EXPECT_EQ(managed->answers, 1);
  EXPECT_TRUE(managed->ok);
  EXPECT_EQ(managed->text, "null");  // the picker was closed
}

}  // namespace
}  // namespace tolvy::commands
