// Paths relative to a source folder, in both styles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "paths/relative.h"

namespace tolvy::paths {
namespace {

using S = PathStyle;

// One case of the table. The last three fields are all strings, so a row with path, root and want
// in another order still compiles; keep the order as declared.
struct Row {
  const char* name;
  // Passed to the function explicitly, so the Windows rows and the Posix rows run on the same
  // host.
  S style;
  std::string path;
  std::string root;
  // Compared as a whole. An empty string is a real result here: the root itself, an empty path,
  // and "/other/.." give one.
  std::string want;
};

// A path below the root loses the root; one that is not falls back to its file name. For
// "D:\Samples\a.wav" under "D:\Samp" the root is a textual prefix but ends inside a component, so
// the answer is "a.wav", not "les\a.wav".
TEST(RelativeToRoot, Table) {
  // Mind the two literal forms: in a raw string each backslash counts, so the root R"(\\)" is two
  // separators, while in a plain literal "\\" is one. Separators inside the result stay as the
  // path had them, as in "Kits/a.wav" under a backslash root.
  const std::vector<Row> rows = {
      // Windows-looking roots ignore ASCII letter case.
      {"win_case_ignored", S::Windows, R"(D:\Samples\Kits\Kick 120.wav)", R"(d:\samples\)",
       R"(Kits\Kick 120.wav)"},
      {"win_drive_root", S::Windows, R"(c:\x\a.wav)", R"(C:\)", R"(x\a.wav)"},
      {"win_non_ascii_not_folded", S::Windows, "D:\\\xC3\x89\\a.wav", "d:\\\xC3\xA9", "a.wav"},
      {"win_match_not_at_separator", S::Windows, R"(D:\Samples\a.wav)", R"(D:\Samp)", "a.wav"},
      {"win_root_itself", S::Windows, R"(D:\Samples)", R"(D:\Samples)", ""},
      {"win_root_plus_separators", S::Windows, R"(D:\Samples\\)", R"(D:\Samples)", ""},
      {"win_mixed_separators", S::Windows, "D:\\Samples/Kits/a.wav", R"(D:\Samples)",
       "Kits/a.wav"},
      {"win_separator_root", S::Windows, R"(\x\y.wav)", R"(\\)", R"(x\y.wav)"},
      {"win_outside_takes_name", S::Windows, R"(E:\Other\snare.wav)", R"(D:\Samples)",
       "snare.wav"},
      {"win_bare_name", S::Windows, "kick.wav", R"(D:\Other)", "kick.wav"},
      // A root with neither "\" nor a drive colon compares exactly.
      {"win_exact_for_slash_root", S::Windows, "/data/samples/a.wav", "/data/Samples", "a.wav"},
      {"win_exact_match_slash_root", S::Windows, "/data/samples/x/a.wav", "/data/samples",
       "x/a.wav"},
      {"posix_below", S::Posix, "/data/samples/Kits/a.wav", "/data/samples/", "Kits/a.wav"},
      {"posix_case_differs", S::Posix, "/data/samples/a.wav", "/data/Samples", "a.wav"},
      {"posix_match_not_at_separator", S::Posix, "/data/Samples/a.wav", "/data/Samp", "a.wav"},
      {"posix_root_itself", S::Posix, "/data/samples", "/data/samples", ""},
      {"posix_filesystem_root", S::Posix, "/data/x.wav", "/", "data/x.wav"},
      {"posix_backslash_is_a_name_byte", S::Posix, R"(/lib/a\b.wav)", "/lib", R"(a\b.wav)"},
      {"posix_backslash_in_fallback", S::Posix, R"(/other/a\b.wav)", "/lib", R"(a\b.wav)"},
      {"posix_backslash_root_stays_exact", S::Posix, R"(/Lib\x/a.wav)", R"(/lib\x)", "a.wav"},
      {"posix_bare_name", S::Posix, "kick.wav", "/lib", "kick.wav"},
      // Component by component: a scan of a sub-folder reads what a scan of
      // the source reads, however the walk spelled the path.
      {"posix_doubled_separators", S::Posix, "/lib//Kits///a.wav", "/lib", "Kits/a.wav"},
      {"posix_dot_components", S::Posix, "/lib/./Kits/./a.wav", "/lib", "Kits/a.wav"},
      {"posix_root_spelled_with_dot", S::Posix, "/lib/Kits/a.wav", "/lib/./", "Kits/a.wav"},
      {"posix_root_doubled", S::Posix, "/lib/Kits/a.wav", "//lib//", "Kits/a.wav"},
      {"posix_trailing_separator", S::Posix, "/lib/Pack/", "/lib", "Pack"},
      {"posix_outside_trailing_separator", S::Posix, "/other/Pack/", "/lib", "Pack"},
      {"posix_outside_dot_dot", S::Posix, "/other/..", "/lib", ""},
      {"posix_relative_path_absolute_root", S::Posix, "lib/a.wav", "/lib", "a.wav"},
      {"posix_absolute_path_relative_root", S::Posix, "/lib/a.wav", "lib", "a.wav"},
      {"posix_empty_path", S::Posix, "", "/lib", ""},
      {"posix_empty_root", S::Posix, "/lib/a.wav", "", "lib/a.wav"},
      {"posix_utf8_names", S::Posix, "/Lib\xC3\xA9/Kicks/\xC3\x89 1.wav", "/Lib\xC3\xA9", "Kicks/\xC3\x89 1.wav"},
      {"win_doubled_separators_keep_their_kind", S::Windows, "D:\\Samples\\\\Kits/a.wav", R"(D:\Samples)",
       "Kits/a.wav"},
  };
  // EXPECT lets the remaining rows run after a mismatch, and the row's name in the message tells
  // which one failed. The call takes path, root, style, which is not the order of the fields.
  for (const auto& r : rows)
    EXPECT_EQ(relative_to_root(r.path, r.root, r.style), r.want) << r.name;
}

TEST(FileNameOf, Table) {
  struct NameRow {
    const char* name;
    S style;
    std::string path;
    std::string want;
  };
  // Trailing separators and "." are passed over to reach the last real component, so "/lib/Kits/."
  // gives "Kits". A final ".." names no entry: "/lib/.." gives "", neither ".." nor "lib".
  const std::vector<NameRow> rows = {
      {"file", S::Posix, "/lib/Kits/a.wav", "a.wav"},
      {"trailing_separator", S::Posix, "/lib/Kits/", "Kits"},
      {"trailing_dot", S::Posix, "/lib/Kits/.", "Kits"},
      {"dot_dot", S::Posix, "/lib/..", ""},
      {"root", S::Posix, "/", ""},
      {"empty", S::Posix, "", ""},
      {"bare", S::Posix, "a.wav", "a.wav"},
      {"posix_backslash_is_a_name_byte", S::Posix, R"(/lib/a\b.wav)", R"(a\b.wav)"},
      {"windows_backslash", S::Windows, R"(D:\lib\a.wav)", "a.wav"},
  };
  for (const auto& r : rows) EXPECT_EQ(file_name_of(r.path, r.style), r.want) << r.name;
}

}  // namespace
}  // namespace tolvy::paths
