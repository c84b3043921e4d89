/*
 * Tests how a tempo is read from a file path, from single number texts up to whole paths, and how
 * numbered series such as "Kick 1" to "Kick 12" are recognised. Most tests are tables whose rows
 * hold an input, the expected result and often a label for the failure message. The calls for
 * marks, decimals, tokens and keys are also tested alone, so a failing path row can be narrowed
 * down. One test switches the C and C++ locales of the whole process and puts both back before it
 * compares the parsed values.
 */
#include "tempos/path_tempo.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <locale>
#include <optional>
#include <string>
#include <vector>

#include "support/random_paths.h"
#include "support/temp.h"

namespace tolvy::tempos {
namespace {

using std::nullopt;

struct PathCase {
  const char* name;
  std::string path;
  std::optional<double> expected;
};

// Exact comparison on purpose: the tempo is the number as written.
void expect_tempo(const PathCase& c) {
  const auto got = bpm_from_path(c.path);
  if (!c.expected) {
    EXPECT_FALSE(got.has_value()) << c.name << ": got " << got.value_or(0.0);
  } else {
    // Stops before *got is read from an empty optional. ASSERT returns from this function only, so
    // the caller's loop goes on with the next row.
    ASSERT_TRUE(got.has_value()) << c.name;
    EXPECT_EQ(*got, *c.expected) << c.name;
  }
}

// A number next to a bpm mark counts from 40 to 260, while a bare one needs loop context or the
// first place in the name and must lie between 60 and 220. "Loop 250.wav" therefore gives nothing
// and "Loop 250bpm.wav" gives 250. In "Loop 124 300bpm.wav" the mark's 300 is out of range, so 124
// is taken as the bare number.
TEST(BpmFromPath, NamedCases) {
  // Literals such as "\xC3\xA9" "120 Pad.wav" are split because a hex escape takes in every hex
  // digit that follows: unsplit, the 120 would become part of the escape.
  const std::vector<PathCase> cases = {
      {"loop word in the file name", "Drums/Loops/Funk Loop 124.wav", 124.0},
      {"one-shot words without loop context", "Kicks/Kick 120.wav", nullopt},
      {"number at the very start of the name", "Pack/120 Ambient Pad.wav", 120.0},
      {"number after words without loop context", "Pack/Ambient Pad 120.wav", nullopt},
      {"key token gives loop context", "Loops/Am 128.wav", 128.0},
      {"mark after a blank", "Bass 128 bpm.wav", 128.0},
      {"mark glued after underscore", "Bass_128BPM.wav", 128.0},
      {"number after the mark", "Bass bpm128.wav", 128.0},
      {"dash between mark and number", "Bass BPM-128.wav", 128.0},
      {"dash decimal", "93-5bpm.wav", 93.5},
      {"letter glued after the mark", "Bass 128bpmx.wav", nullopt},
      {"mark in a folder beats a bare number", "128 BPM Loops/Synth C 01.wav", 128.0},
      {"number followed by a letter", "Loop 96k.wav", nullopt},
      {"sample rate value", "Loop 192.wav", nullopt},
      {"leading zero", "Loop 01.wav", nullopt},
      {"bare number above 220", "Loop 250.wav", nullopt},
      {"marked number up to 260", "Loop 250bpm.wav", 250.0},
      {"decimal comma", "Loop 120,5.wav", 120.5},
      {"two decimal points", "Loop 1.2.3.wav", nullopt},
      {"loop context but leading zero", "Hat Loop 01.wav", nullopt},

      // Ranges, inclusive at both ends.
      {"bare 60", "Loop 60.wav", 60.0},
      {"bare 59", "Loop 59.wav", nullopt},
      {"bare 220", "Loop 220.wav", 220.0},
      {"bare 220.5", "Loop 220.5.wav", nullopt},
      {"mark 40", "Pad 40bpm.wav", 40.0},
      {"mark 39", "Pad 39bpm.wav", nullopt},
      {"mark 260", "Pad 260 bpm.wav", 260.0},
      {"mark 261", "Pad 261bpm.wav", nullopt},
      {"mark 39 falls back to nothing bare", "Loop 39bpm.wav", nullopt},
      {"sample rate 88.2", "Loop 88.2.wav", nullopt},
      {"near a sample rate is a tempo", "Loop 88.3.wav", 88.3},
      {"sample rate 96 as a bare number", "Loop 96.wav", nullopt},
      {"a marked 96 is a tempo", "Loop 96 bpm.wav", 96.0},
      {"point zero five is no leading-zero reject but out of range", "0.5 Pad.wav", nullopt},
      {"leading zeros before a point", "Loop 05.5.wav", nullopt},
      {"number too long for a double", "Loop " + std::string(400, '9') + ".wav", nullopt},

      // A mark wins over any bare number, in any component.
      {"mark after a bare number in one name", "Loop 100 120bpm.wav", 120.0},
      {"mark in a folder beats a bare number in the name", "120bpm/Loop 124.wav", 120.0},
      {"the name's mark comes before the folder's", "100bpm/Loop 90bpm.wav", 90.0},
      {"nearest folder's mark first", "140 bpm/Sub/130 bpm/Pad.wav", 130.0},
      {"mark out of range leaves the bare number", "Loop 124 300bpm.wav", 124.0},

      // Mark forms.
      {"dash decimal with blanks", "Pad 93-5 bpm.wav", 93.5},
      {"dash decimal of three digits", "120-5 bpm.wav", 120.5},
      {"dash decimal needs 2 or 3 digits", "Pad 1234-5bpm.wav", nullopt},
      {"dash decimal after a letter is no number", "Pad x93-5bpm.wav", nullopt},
      {"decimal comma before the mark", "Pad 120,5 bpm.wav", 120.5},
      {"colon after the mark", "Pad BPM: 140.wav", 140.0},
      {"alphanumeric after the number after the mark", "Pad bpm128k.wav", nullopt},
      {"letter before the mark", "Pad abpm120.wav", nullopt},
      {"number before the mark glued to a letter", "Pad x120bpm.wav", nullopt},
      {"bare mark", "bpm.wav", nullopt},
      {"mark without a number", "Pad_bpm.wav", nullopt},
      {"first occurrence without a number, second with", "bpm Pad 128 BPM.wav", 128.0},

      // Context of bare numbers.
      {"folder with loop word", "Loops 128/Pad.wav", 128.0},
      {"folder without loop context", "Pads 128/Pad.wav", nullopt},
      {"loop context overrides one-shot words", "Kick Loop 125.wav", 125.0},
      {"key token overrides one-shot words", "Kick 125 Am.wav", 125.0},
      {"one-shot word with digits", "Snare2 130.wav", nullopt},
      {"one-shot plural", "Hats 130.wav", nullopt},
      {"loop word plural", "Grooves 126.wav", 126.0},
      {"loop word inside a token", "Drumloops 126.wav", 126.0},
      {"sharp splits the key", "Lead C#m 126.wav", 126.0},
      {"word that is no key", "Bass 126.wav", nullopt},
      {"em7 is no key", "Em7 Pad 126.wav", nullopt},
      {"single letter key", "Kit A 126.wav", 126.0},
      {"number glued after a point", "Loop v1.128.wav", nullopt},
      {"file stem with no number, folder with key", "Am 128/Pad.wav", 128.0},

      // Path shapes.
      {"backslashes", "Loops\\Am 128.wav", 128.0},
      {"doubled separators", "Loops//Am 128.wav", 128.0},
      {"no extension", "Loop 128", 128.0},
      {"extension only", ".wav", nullopt},
      {"empty path", "", nullopt},
      {"trailing separator: the folder still counts", "Loop 128/", 128.0},
      {"non-ASCII letter before a leading number is no ASCII letter", "\xC3\xA9" "120 Pad.wav", 120.0},
      {"invalid byte before the number", "Loop \xFF" "128.wav", 128.0},
      {"other-script digits are no number", "Loop \xD9\xA1\xD9\xA2\xD9\xA0.wav", nullopt},
  };
  for (const auto& c : cases) expect_tempo(c);
}

TEST(BpmFromMarker, ReadsOneComponent) {
  EXPECT_EQ(bpm_from_marker("Loop 95 BPM"), 95.0);
  EXPECT_EQ(bpm_from_marker("BPM"), nullopt);
  EXPECT_EQ(bpm_from_marker(""), nullopt);
  // Only marks are looked for at this level. A bare number after a loop word is enough for
  // bpm_from_path, but not here.
  EXPECT_EQ(bpm_from_marker("Loop 95"), nullopt);
  EXPECT_EQ(bpm_from_marker("bpm\t\n128"), 128.0);
  EXPECT_EQ(bpm_from_marker("128_-:bpm"), 128.0);
}

TEST(ParseDecimal, AcceptsDigitsWithOnePoint) {
  struct Row {
    const char* text;
    std::optional<double> expected;
  };
  // Signs, exponents, leading blanks, "inf" and "nan" are forms that strtod accepts, so these rows
  // hold the parser to plain digits with at most one point or comma. Leading zeros are allowed at
  // this level: "007" is 7.
  const std::vector<Row> rows = {
      {"120", 120.0}, {"120.", 120.0}, {".5", 0.5},        {"120,5", 120.5},   {"007", 7.0},
      {"1.2.3", nullopt}, {".", nullopt}, {"", nullopt},   {"1,2,3", nullopt}, {"1,2.3", nullopt},
      {"12a", nullopt}, {"-5", nullopt}, {"+5", nullopt},  {"1e3", nullopt},   {" 12", nullopt},
      {"inf", nullopt}, {"nan", nullopt},
  };
  for (const auto& r : rows) EXPECT_EQ(parse_decimal(r.text), r.expected) << r.text;
  // Every comma is replaced, not just the first, so the two commas become two points, a text that
  // parse_decimal refuses.
  EXPECT_EQ(decimal_comma_to_point("1,2,3"), "1.2.3");
  EXPECT_EQ(parse_decimal(std::string(400, '9')), nullopt);  // overflows a double
}

// Switches the C locale to a comma-decimal one for its lifetime: an installed
// one, else one compiled with localedef into a temporary folder. `active` is
// false when neither is possible.
class CommaDecimalCLocale {
 public:
  // A null name only asks for the current locale. The returned text belongs to the C library and
  // may change with the next setlocale call, so it is copied into saved_ first.
  CommaDecimalCLocale() : saved_(std::setlocale(LC_ALL, nullptr)) {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8"}) {
      if (std::setlocale(LC_ALL, name) != nullptr) {
        active = true;
        return;
      }
    }
    // Without the system's de_DE source localedef has nothing to compile. The locale is then still
    // the saved one, as a failed setlocale changes nothing.
    if (!std::filesystem::exists("/usr/share/i18n/locales/de_DE")) return;
    const std::string target = (dir_.path() / "de_DE.UTF-8").string();
    const std::string cmd = "localedef -i de_DE -f UTF-8 '" + target + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return;
    // LOCPATH is where glibc looks for compiled locales. It has to name the parent folder before
    // setlocale runs, because the locale is looked up as the folder de_DE.UTF-8 inside it.
    env_.emplace("LOCPATH", dir_.str());
    active = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  }
  // The destructor body runs before the members are destroyed, so the old locale is back while the
  // folder and env_ still exist.
  ~CommaDecimalCLocale() { std::setlocale(LC_ALL, saved_.c_str()); }
  CommaDecimalCLocale(const CommaDecimalCLocale&) = delete;
  CommaDecimalCLocale& operator=(const CommaDecimalCLocale&) = delete;

  bool active = false;

 private:
  std::string saved_;
  test::TempDir dir_;
  // Filled only when a locale was compiled here. Declared after dir_ so that it is destroyed
  // first, before the folder that LOCPATH names.
  std::optional<test::ScopedEnv> env_;
};

// The process runs under the user's locale; a comma-decimal locale must not
// change how names are read.
TEST(ParseDecimal, UnaffectedByACommaDecimalLocale) {
  // Under this facet a C++ stream takes the comma as decimal sign and the point as thousands
  // separator, so a parser that relied on the global locale would misread "120.5".
  struct CommaPunct : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
  };
  // The new locale owns the facet and deletes it with its last reference. It has no name, so it is
  // not relied on to switch the C locale; CommaDecimalCLocale does that below.
  const std::locale saved_global = std::locale::global(std::locale(std::locale::classic(), new CommaPunct));
  // Declared outside the block so that the values outlive the switched locales and are compared,
  // and printed on failure, under the old ones.
  std::optional<double> point, comma, path, mark;
  bool c_locale_active = false;
  {
    CommaDecimalCLocale c_locale;
    c_locale_active = c_locale.active;
    if (c_locale_active) {
      EXPECT_EQ(std::string(std::localeconv()->decimal_point), ",");
    }
    // In a comma-decimal C locale strtod would stop at the point and give 120 instead of 120.5.
    point = parse_decimal("120.5");
    comma = parse_decimal("120,5");
    path = bpm_from_path("Loops/Funk Loop 93.5.wav");
    mark = bpm_from_path("Pad 120,5 bpm.wav");
  }
  std::locale::global(saved_global);

  EXPECT_EQ(point, 120.5);
  EXPECT_EQ(comma, 120.5);
  EXPECT_EQ(path, 93.5);
  EXPECT_EQ(mark, 120.5);
  if (!c_locale_active) GTEST_LOG_(INFO) << "no comma-decimal C locale available; checked the C++ global locale only";
}

TEST(SplitAlnumTokens, UnicodeRunsWithAsciiLowerCase) {
  using V = std::vector<std::string>;
  // '#' separates, so "C#m" gives "c" and "m" rather than one token. The parentheses around V{...}
  // keep the macro from splitting its argument at the commas.
  EXPECT_EQ(split_alnum_tokens("C#m Pad_01"), (V{"c", "m", "pad", "01"}));
  EXPECT_EQ(split_alnum_tokens("Drum&Bass-174"), (V{"drum", "bass", "174"}));
  EXPECT_EQ(split_alnum_tokens("\xC3\x9C" "BER Kick"), (V{"\xC3\x9C" "ber", "kick"}));  // Ü kept, not lowered
  EXPECT_EQ(split_alnum_tokens("Kick\xD9\xA3"), (V{"kick\xD9\xA3"}));                   // Arabic-Indic digit joins
  EXPECT_EQ(split_alnum_tokens("ab\xFF" "cd"), (V{"ab", "cd"}));                        // invalid byte separates
  EXPECT_EQ(split_alnum_tokens("a\xC2\xA0" "b"), (V{"a", "b"}));                        // NBSP separates
  EXPECT_EQ(split_alnum_tokens(""), V{});
  EXPECT_EQ(split_alnum_tokens("--"), V{});
}

TEST(IsKeyToken, LetterAndSuffix) {
  for (const char* key : {"a", "g", "am", "amn", "cmaj", "dmin", "eb", "ebm", "ebmn", "ebmaj", "fbmin"}) {
    EXPECT_TRUE(is_key_token(key)) << key;
  }
  // The whole token has to match: "em7", "amaj7" and "cmajor" begin like a key but have characters
  // left over.
  for (const char* other : {"", "h", "hm", "bass", "em7", "amaj7", "cmajor", "m", "1"}) {
    EXPECT_FALSE(is_key_token(other)) << other;
  }
}

std::vector<std::string> numbered(const std::string& prefix, int from, int to) {
  std::vector<std::string> names;
  for (int i = from; i <= to; ++i) names.push_back(prefix + std::to_string(i));
  return names;
}

TEST(NumberedSeriesMembers, TrailingNumbersWithATrailingSpace) {
  auto names = numbered("Kick ", 1, 12);
  // Gives the same number as index 11 once the blank is ignored. Both names must be members,
  // although they share the number.
  names.push_back("Kick 12 ");
  const auto members = numbered_series_members(names);
  ASSERT_EQ(members.size(), 13u);
  EXPECT_EQ(members.at(0), 1u);
  EXPECT_EQ(members.at(11), 12u);
  EXPECT_EQ(members.at(12), 12u);
}

TEST(NumberedSeriesMembers, LeadingNumbers) {
  const auto members = numbered_series_members({"01 Intro", "02 Verse", "03 Chorus", "04 Outro"});
  const std::map<std::size_t, std::uint64_t> expected = {{0, 1}, {1, 2}, {2, 3}, {3, 4}};
  EXPECT_EQ(members, expected);
}

// The rows set the limits: at least four different numbers, the smallest at most 2, and a span of
// at most 1.5 times their count. For four numbers the limit is 6, so 1 to 6 passes and 1 to 7
// fails. "Kick  4" keeps one blank in its prefix after a single separator is removed, which leaves
// the other group with three.
TEST(NumberedSeriesMembers, GroupsAndLimits) {
  struct Row {
    const char* name;
    std::vector<std::string> names;
    std::vector<std::size_t> members;
  };
  const std::vector<Row> rows = {
      {"three takes are too few", {"Take 1", "Take 2", "Take 3"}, {}},
      {"tempos are no series", {"Loop 90", "Loop 120", "Loop 128", "Loop 140"}, {}},
      {"one separator and the letter case are ignored", {"Kick-1", "kick_2", "KICK 3", "Kick4"}, {0, 1, 2, 3}},
      {"only one separator is removed", {"Kick 1", "Kick 2", "Kick 3", "Kick  4"}, {}},
      {"prefixes form their own groups",
       {"Kick 1", "Snare 1", "Kick 2", "Snare 2", "Kick 3", "Kick 4", "Snare 3"},
       {0, 2, 4, 5}},
      {"duplicate numbers count once", {"Kick 1", "Kick 1 ", "Kick 2", "Kick 3"}, {}},
      {"all-digit names share the empty prefix", {"1", "2", "3", "4"}, {0, 1, 2, 3}},
      {"range 1.5 x n is still a series", {"Hit 1", "Hit 2", "Hit 3", "Hit 6"}, {0, 1, 2, 3}},
      {"range above 1.5 x n", {"Hit 1", "Hit 2", "Hit 3", "Hit 7"}, {}},
      {"smallest 2 is a series", {"Hit 2", "Hit 3", "Hit 4", "Hit 5"}, {0, 1, 2, 3}},
      {"smallest 3 is not", {"Hit 3", "Hit 4", "Hit 5", "Hit 6"}, {}},
      {"zero counts", {"Hit 0", "Hit 1", "Hit 2", "Hit 3"}, {0, 1, 2, 3}},
      {"too long for 64 bits is no trailing number",
       {"Kick 99999999999999999999", "Kick 1", "Kick 2", "Kick 3"},
       {}},
      {"too long trailing falls back to the leading number",
       {"1 x 99999999999999999999", "2 x", "3 x", "4 x"},
       {0, 1, 2, 3}},
      {"names without numbers are passed over", {"Intro", "A 1", "A 2", "Outro", "A 3", "A 4"}, {1, 2, 4, 5}},
      {"ill-formed bytes group like their U+FFFD form", {"\xFF 1", "\xFE 2", "\xFF 3", "\xFE 4"}, {0, 1, 2, 3}},
      {"empty list", {}, {}},
  };
  for (const auto& r : rows) {
    std::vector<std::size_t> got;
    for (const auto& [index, number] : numbered_series_members(r.names)) got.push_back(index);
    EXPECT_EQ(got, r.members) << r.name;
  }
}

// Arbitrary bytes, separators and digits never crash and never give a tempo
// outside the mark range.
TEST(BpmFromPath, ArbitraryBytesStayInRange) {
  for (const std::string& path : test::random_paths("0123456789.,-_:/\\ bpmBPMloopkick\xFF\xC3\xE2\x80", 24)) {
    const auto v = bpm_from_path(path);
    if (v) {
      // The mark limits bound both kinds of result, because the bare range of 60 to 220 lies
      // within 40 to 260.
      EXPECT_GE(*v, kBpmMarkMin) << path;
      EXPECT_LE(*v, kBpmMarkMax) << path;
    }
    std::vector<std::string> names = {path, path + "1", path + " 2"};
    for (const auto& [index, number] : numbered_series_members(names)) EXPECT_LT(index, names.size());
  }
}

TEST(IsNumberedSeries, HugeNumbersDoNotOverflow) {
  NumberGroup g;
  for (std::uint64_t n : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{2},
                          std::numeric_limits<std::uint64_t>::max()}) {
    g.members.emplace_back(g.members.size(), n);
    g.numbers.insert(n);
  }
  // Four different numbers starting at 0 pass the limits on count and smallest, so only the span
  // can refuse them. Computed in 64 bits as largest - smallest + 1 it would wrap to 0 and look
  // tiny.
  EXPECT_FALSE(is_numbered_series(g));
}

}  // namespace
}  // namespace tolvy::tempos
