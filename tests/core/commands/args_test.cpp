/*
 * Pins how JSON turns into typed command arguments, and the exact text of each refusal. The first
 * half hands parsed JSON straight to the readers of filters, duplicate groups and delete modes.
 * The second half goes through requests that name a command and a key, where the same texts come
 * back behind a prefix with both names. Nearly all of it is driven by tables: a row with an error
 * text must be refused with that text, and a row without one must give the expected value.
 */
#include "commands/args.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace tolvy::commands {
namespace {

using nlohmann::json;

// --- FiltersDto

struct FiltersCase {
  const char* name;
  const char* input;
  std::function<void(FiltersDto&)> expect;  // fills the expected record
  const char* error;                        // nullptr when reading succeeds
};

// Leaves the expected record at its defaults, for inputs that set no field. Refused rows carry it
// only to fill the slot, as the loop never calls it for them.
void nothing(FiltersDto&) {}

TEST(ArgsFilters, ReadsObjectAndArrayForms) {
  // Builds a JSON array of n nulls; the comma goes before each element but the first, so nulls(2)
  // gives [null,null].
  auto nulls = [](int n) {
    std::string s = "[";
    for (int i = 0; i < n; ++i) s += i ? ",null" : "null";
    return s + "]";
  };
  // The rows keep bare char pointers, so these strings need names: the buffer of a temporary would
  // be gone before the loop reads it.
  const std::string n18 = nulls(18), n19 = nulls(19), n20 = nulls(20);
  // The record has 19 fields, so 18 and 20 nulls test both sides of the only accepted array
  // length. A null field counts as absent, while a null inside a list is refused. In the byte
  // order row bpmMin sorts before search, so its error is the one reported although search is
  // written first. 9223372036854775808 is one more than the largest i64, which makes it a bad
  // value and not a bad type.
  const FiltersCase cases[] = {
      {"empty object", "{}", nothing, nullptr},
      {"null and unknown keys", R"({"folderId": null, "color": 5})", nothing, nullptr},
      {"keys are case-sensitive", R"({"FolderId": "x", "SEARCH": 1})", nothing, nullptr},
      {"18 nulls", n18.c_str(), nothing, "invalid length 18, expected struct FiltersDto with 19 elements"},
      {"19 nulls", n19.c_str(), nothing, nullptr},
      {"20 nulls", n20.c_str(), nothing, "invalid length 20, expected fewer elements in array"},
      {"empty array", "[]", nothing, "invalid length 0, expected struct FiltersDto with 19 elements"},
      {"integer duration reads as float", R"({"durationMin": 3})", [](FiltersDto& f) { f.duration_min = 3.0; },
       nullptr},
      {"float folder id", R"({"folderId": 3.0})", nothing, "invalid type: floating point `3.0`, expected i64"},
      {"exponent folder id", R"({"folderId": 1e2})", nothing, "invalid type: floating point `100.0`, expected i64"},
      {"folder id past i64", R"({"folderId": 9223372036854775808})", nothing,
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"smallest i64", R"({"sizeMin": -9223372036854775808})",
       [](FiltersDto& f) { f.size_min = std::numeric_limits<std::int64_t>::min(); }, nullptr},
      {"boolean folder id", R"({"folderId": true})", nothing, "invalid type: boolean `true`, expected i64"},
      {"empty bpm list is present", R"({"bpmIn": []})", [](FiltersDto& f) { f.bpm_in = std::vector<double>{}; },
       nullptr},
      {"bpm list converts integers", R"({"bpmIn": [120, 92.5]})",
       [](FiltersDto& f) { f.bpm_in = std::vector<double>{120.0, 92.5}; }, nullptr},
      {"null tag id", R"({"tagIds": [1, null]})", nothing, "invalid type: null, expected i64"},
      {"tag ids as text", R"({"tagIds": "1,2"})", nothing, "invalid type: string \"1,2\", expected a sequence"},
      {"first bad key in byte order wins", R"({"search": 5, "bpmMin": "x"})", nothing,
       "invalid type: string \"x\", expected f64"},
      {"text kept unchanged", R"({"search": "  Kick \"808\" ", "sortDir": ""})",
       [](FiltersDto& f) {
         // Text is neither trimmed nor dropped when empty: the outer spaces stay, and an empty
         // sortDir is present, not absent.
         f.search = "  Kick \"808\" ";
         f.sort_dir = "";
       },
       nullptr},
      {"text field with a number", R"({"sortBy": 1})", nothing, "invalid type: integer `1`, expected a string"},
      {"object for a list", R"({"bpmIn": {}})", nothing, "invalid type: map, expected a sequence"},
      {"array form in declaration order",
       R"(["favorites", 2, "/s", "kick", 0.5, 3, 90, 140, [120], 1, 2, 44100, 24, 2, "bd", [7, 8], "all",
           "name", "asc"])",
       [](FiltersDto& f) {
         // The assignments follow the elements of the array one by one, from the first to the
         // nineteenth. The position alone decides the field, so moving a field in the record's
         // reading order changes what this input means.
         f.sidebar_filter = "favorites";
         f.folder_id = 2;
         f.subdir_path = "/s";
         f.search = "kick";
         f.duration_min = 0.5;
         // The array holds the integer 3 here, and 90 and 140 after it; number fields take
         // integers and store them as doubles.
         f.duration_max = 3.0;
         f.bpm_min = 90.0;
         f.bpm_max = 140.0;
         f.bpm_in = std::vector<double>{120.0};
         f.size_min = 1;
         f.size_max = 2;
         f.sample_rate = 44100;
         f.bit_depth = 24;
         f.channels = 2;
         f.category = "bd";
         f.tag_ids = std::vector<std::int64_t>{7, 8};
         f.tag_mode = "all";
         f.sort_by = "name";
         f.sort_dir = "asc";
       },
       nullptr},
      {"bad element before a short array's length", R"([null, "x"])", nothing,
       "invalid type: string \"x\", expected i64"},
      {"bad element before a long array's length",
       R"([null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,1,null])",
       nothing, "invalid type: integer `1`, expected a string"},
      {"text", R"("abc")", nothing, "invalid type: string \"abc\", expected struct FiltersDto"},
      {"null", "null", nothing, "invalid type: null, expected struct FiltersDto"},
  };
  for (const auto& c : cases) {
    // parse throws on malformed JSON, so each input has to be well formed even where the reader
    // must refuse it.
    auto r = read_filters(json::parse(c.input));
    if (c.error) {
      ASSERT_FALSE(r.ok()) << c.name;
      EXPECT_EQ(r.error(), c.error) << c.name;
    } else {
      ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
      // The expected record starts from the defaults and the row changes only its own fields.
      // Comparing whole records then also catches a value that landed in the wrong field.
      FiltersDto expected;
      c.expect(expected);
      EXPECT_TRUE(r.value() == expected) << c.name;
    }
  }
}

// --- DuplicateDeleteGroup

struct GroupCase {
  const char* name;
  const char* input;
  // Refused rows leave this empty, and it is not looked at for them.
  DuplicateDeleteGroup expected;
  const char* error;
};

TEST(ArgsDuplicateGroups, ReadsObjectAndArrayForms) {
  // Both lists are required here, unlike the filter fields, and a null list is refused as well.
  // When both are absent, deleteIds is the one named. A bad value wins over a missing field:
  // survivorIds set to 1 is reported although deleteIds is not there at all. In the array form a
  // bad element likewise wins over a wrong length, as the single element ["x"] shows.
  const GroupCase cases[] = {
      {"object", R"({"deleteIds": [3, 4], "survivorIds": [5], "extra": "x"})", {{3, 4}, {5}}, nullptr},
      {"survivors absent", R"({"deleteIds": [3]})", {}, "missing field `survivorIds`"},
      {"empty object", "{}", {}, "missing field `deleteIds`"},
      {"bad value before missing field", R"({"survivorIds": 1})", {}, "invalid type: integer `1`, expected a sequence"},
      {"null list", R"({"deleteIds": null, "survivorIds": []})", {}, "invalid type: null, expected a sequence"},
      {"pair", "[[3], [4]]", {{3}, {4}}, nullptr},
      {"no element", "[]", {}, "invalid length 0, expected struct DuplicateDeleteGroup with 2 elements"},
      {"one element", "[[3]]", {}, "invalid length 1, expected struct DuplicateDeleteGroup with 2 elements"},
      {"one bad element", R"([["x"]])", {}, "invalid type: string \"x\", expected i64"},
      {"three elements", "[[3], [4], [5]]", {}, "invalid length 3, expected fewer elements in array"},
      {"number", "5", {}, "invalid type: integer `5`, expected struct DuplicateDeleteGroup"},
  };
  for (const auto& c : cases) {
    auto r = read_duplicate_group(json::parse(c.input));
    if (c.error) {
      ASSERT_FALSE(r.ok()) << c.name;
      EXPECT_EQ(r.error(), c.error) << c.name;
    } else {
      ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
      EXPECT_TRUE(r.value() == c.expected) << c.name;
    }
  }
}

TEST(ArgsDuplicateGroups, ListStopsAtTheFirstBadGroup) {
  // One list may mix the two forms: the first group is an object and the second a pair, whose
  // empty survivor list is accepted.
  auto ok = read_duplicate_groups(json::parse(R"([{"deleteIds": [1], "survivorIds": [2]}, [[3], []]])"));
  ASSERT_TRUE(ok.ok()) << ok.error();
  ASSERT_EQ(ok->size(), 2u);
  // The inner parentheses are needed because the preprocessor does not treat braces as grouping;
  // without them the comma between the lists would split the macro argument.
  EXPECT_TRUE((ok.value()[1] == DuplicateDeleteGroup{{3}, {}}));

  // Both {} and 7 are bad, with different texts. Getting the missing field text shows that reading
  // stopped at the second element, and the text does not say which element it was.
  auto bad = read_duplicate_groups(json::parse(R"([{"deleteIds": [1], "survivorIds": [2]}, {}, 7])"));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "missing field `deleteIds`");
  // A lone group is not taken as a list of one.
  auto not_list = read_duplicate_groups(json::parse(R"({"deleteIds": []})"));
  EXPECT_EQ(not_list.error(), "invalid type: map, expected a sequence");
}

// --- DeleteMode

TEST(ArgsDeleteMode, ReadsNamesAndSingleKeyObjects) {
  struct Case {
    const char* name;
    const char* input;
    // Rows that must be refused put {} here, which is the enumerator with value zero, and the loop
    // does not compare it.
    DeleteMode expected;
    const char* error;
  };
  // Shared by the plain name and the object key, which must be refused in the same words.
  const char* unknown_trash = "unknown variant `Trash`, expected one of `library_only`, `trash`, `permanent`";
  // The name is checked before the value: {"Trash": 1} complains about the name, while {"trash":
  // 1} gets as far as the 1. An object must hold exactly one key, so none and two give the same
  // text.
  const Case cases[] = {
      {"library only", R"("library_only")", DeleteMode::LibraryOnly, nullptr},
      {"trash", R"("trash")", DeleteMode::Trash, nullptr},
      {"permanent", R"("permanent")", DeleteMode::Permanent, nullptr},
      {"letter case matters", R"("Trash")", {}, unknown_trash},
      {"object with null", R"({"trash": null})", DeleteMode::Trash, nullptr},
      {"object with a value", R"({"trash": 1})", {}, "invalid type: integer `1`, expected unit"},
      {"unknown key before its value", R"({"Trash": 1})", {}, unknown_trash},
      {"empty object", "{}", {}, "invalid value: map, expected map with a single key"},
      {"two keys", R"({"trash": null, "permanent": null})", {}, "invalid value: map, expected map with a single key"},
      {"number", "1", {}, "invalid type: integer `1`, expected string or map"},
      {"null", "null", {}, "invalid type: null, expected string or map"},
      {"array", R"(["trash"])", {}, "invalid type: sequence, expected string or map"},
  };
  for (const auto& c : cases) {
    auto r = read_delete_mode(json::parse(c.input));
    if (c.error) {
      ASSERT_FALSE(r.ok()) << c.name;
      EXPECT_EQ(r.error(), c.error) << c.name;
    } else {
      ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
      EXPECT_EQ(r.value(), c.expected) << c.name;
    }
  }
}

TEST(ArgsDescribe, FoundValuesAreNamedAsTheTextsShowThem) {
  // Quotes, backslashes and line breaks are shown escaped, so a found string stays on one line of
  // the message.
  EXPECT_EQ(describe_json(json::parse(R"("a\"b\\c\n")")), R"(string "a\"b\\c\n")");
  // Letters outside ASCII are shown as they are, unlike the control character in the next check.
  EXPECT_EQ(describe_json(json::parse(R"("Кик")")), "string \"Кик\"");
  EXPECT_EQ(describe_json(json::parse(R"("\u0001")")), R"(string "\u{1}")");
  EXPECT_EQ(describe_json(json::parse("-5")), "integer `-5`");
  // This is 2^64 - 1, the largest value the JSON library keeps as an integer. One more is parsed
  // as a double, so the next check expects the floating point wording and rounded digits.
  EXPECT_EQ(describe_json(json::parse("18446744073709551615")), "integer `18446744073709551615`");
  EXPECT_EQ(describe_json(json::parse("18446744073709551616")), "floating point `1.8446744073709552e19`");
  EXPECT_EQ(describe_json(json::parse("false")), "boolean `false`");
  EXPECT_EQ(describe_json(json::parse("[]")), "sequence");
  EXPECT_EQ(describe_json(json::parse("{}")), "map");
}

// --- Argument readers: every kind against absent, null, wrong type, valid
// and a raw-bytes payload.

// Runs one reader and renders its outcome as "ok <value>" or "err <text>".
using Reader = std::function<std::string(const ArgRequest&)>;

// Wraps a reader function of one result type and a function that shows its value into a Reader,
// which has the same type for every kind. That lets kinds with different value types share one
// table.
template <class T, class Show>
Reader reader(Result<T> (*read)(const ArgRequest&), Show show) {
  return [read, show](const ArgRequest& r) {
    auto out = read(r);
    return out.ok() ? "ok " + show(out.value()) : "err " + out.error();
  };
}

std::string show_text(const std::string& s) { return s; }
std::string show_i64(std::int64_t v) { return std::to_string(v); }
std::string show_bool(bool b) { return b ? "true" : "false"; }
// The word none is what the loop expects from an optional kind when the key is absent or null.
std::string show_opt_i64(const std::optional<std::int64_t>& v) { return v ? std::to_string(*v) : "none"; }
std::string show_opt_text(const std::optional<std::string>& v) { return v ? *v : "none"; }
// to_string writes six decimals, so 120 is shown as 120.000000 in the table.
std::string show_opt_f64(const std::optional<double>& v) { return v ? std::to_string(*v) : "none"; }
// The auto parameter makes this a template, which has no single type to pass on to reader(); the
// table therefore wraps it in lambdas.
std::string show_count(const auto& v) { return std::to_string(v.size()); }
// Shows the number behind the enumerator, so the table also fixes Permanent at 2.
std::string show_mode(DeleteMode m) { return std::to_string(static_cast<int>(m)); }
// Only the search text is shown, which is enough to tell that the record was read; the filter
// tests above compare all fields.
std::string show_filters(const FiltersDto& f) { return f.search.value_or("-"); }

struct KindCase {
  const char* kind;
  Reader read;
  const char* valid;        // JSON of a value the kind accepts
  const char* valid_shown;  // how that value is shown
  const char* wrong;        // JSON of a value of the wrong type
  const char* wrong_text;   // the reader's text for it
  const char* null_text;    // the reader's text for null; nullptr for optional kinds
};

TEST(ArgsReaders, EveryKindAgainstAbsentNullWrongAndValid) {
  const KindCase kinds[] = {
      {"text", reader(arg_text, show_text), R"("a b")", "a b", "5", "invalid type: integer `5`, expected a string",
       "invalid type: null, expected a string"},
      {"integer", reader(arg_i64, show_i64), "-7", "-7", "5.0", "invalid type: floating point `5.0`, expected i64",
       "invalid type: null, expected i64"},
      {"boolean", reader(arg_bool, show_bool), "true", "true", "1", "invalid type: integer `1`, expected a boolean",
       "invalid type: null, expected a boolean"},
      {"optional integer", reader(arg_opt_i64, show_opt_i64), "42", "42", R"("42")",
       "invalid type: string \"42\", expected i64", nullptr},
      {"optional text", reader(arg_opt_text, show_opt_text), R"("x")", "x", "[]",
       "invalid type: sequence, expected a string", nullptr},
      {"optional number", reader(arg_opt_f64, show_opt_f64), "120", "120.000000", R"("120")",
       "invalid type: string \"120\", expected f64", nullptr},
      {"list of text", reader(arg_text_list, [](const auto& v) { return show_count(v); }), R"(["a", "b"])", "2",
       R"(["a", 1])", "invalid type: integer `1`, expected a string",
       "invalid type: null, expected a sequence"},
      {"list of integers", reader(arg_i64_list, [](const auto& v) { return show_count(v); }), "[1, 2, 3]", "3",
       R"({"0": 1})", "invalid type: map, expected a sequence",
       "invalid type: null, expected a sequence"},
      {"duplicate groups", reader(arg_duplicate_groups, [](const auto& v) { return show_count(v); }),
       R"([[[1], [2]]])", "1", R"([{}])", "missing field `deleteIds`",
       "invalid type: null, expected a sequence"},
      {"filters", reader(arg_filters, show_filters), R"({"search": "kick"})", "kick", "true",
       "invalid type: boolean `true`, expected struct FiltersDto",
       "invalid type: null, expected struct FiltersDto"},
      {"delete mode", reader(arg_delete_mode, show_mode), R"("permanent")", "2", "2",
       "invalid type: integer `2`, expected string or map",
       "invalid type: null, expected string or map"},
  };
  // Each request uses the command cmd and the key k, so one prefix serves every refusal.
  const std::string prefix = "err invalid args `k` for command `cmd`: ";
  for (const auto& k : kinds) {
    auto run = [&](const std::optional<std::string>& payload_json) {
      Payload p;
      // Without text the JSON stays unset, which is how a raw-bytes payload looks to the readers.
      if (payload_json) p.json = json::parse(*payload_json);
      return k.read(ArgRequest{"cmd", "k", p});
    };
    // The missing null text does double duty: it marks the kind as optional and so changes what
    // absent and null must give.
    const bool optional = k.null_text == nullptr;
    const std::string none = optional ? "ok none" : prefix + "command cmd missing required key k";
    EXPECT_EQ(run(R"({})"), none) << k.kind << " absent";
    // Keys are matched by exact case, so K does not stand in for k.
    EXPECT_EQ(run(R"({"K": 1, "other": null})"), none) << k.kind << " absent (other keys only)";
    // A payload that is an array counts as one without the key, not as a type error.
    EXPECT_EQ(run("[1, 2]"), none) << k.kind << " payload not an object";
    EXPECT_EQ(run(R"({"k": null})"), optional ? "ok none" : prefix + k.null_text) << k.kind << " null";
    EXPECT_EQ(run(std::string(R"({"k": )") + k.wrong + "}"), prefix + k.wrong_text) << k.kind << " wrong type";
    EXPECT_EQ(run(std::string(R"({"k": )") + k.valid + "}"), std::string("ok ") + k.valid_shown) << k.kind;
    // Optional kinds refuse a bytes payload too; it is not the same as an absent key.
    EXPECT_EQ(run(std::nullopt),
              prefix + "command cmd expected a value for key k but the IPC call used a bytes payload")
        << k.kind << " bytes";
  }
}

// Every refusal of an argument is an invalid request, whatever its text.
TEST(ArgsReaders, RefusalsAreInvalidRequests) {
  // The four payloads are an absent key, a null, a value that is wrong for both text and list, and
  // raw bytes.
  const std::optional<std::string> payloads[] = {R"({})", R"({"k": null})", R"({"k": 5})", std::nullopt};
  for (const auto& payload_json : payloads) {
    Payload p;
    if (payload_json) p.json = json::parse(*payload_json);
    auto text = arg_text(ArgRequest{"cmd", "k", p});
    auto ids = arg_i64_list(ArgRequest{"cmd", "k", p});
    ASSERT_FALSE(text.ok());
    ASSERT_FALSE(ids.ok());
    EXPECT_EQ(text.code(), ErrorCode::Invalid) << payload_json.value_or("bytes");
    EXPECT_EQ(ids.code(), ErrorCode::Invalid) << payload_json.value_or("bytes");
  }
}

}  // namespace
}  // namespace tolvy::commands
