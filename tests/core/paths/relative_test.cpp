// Paths relative to a source folder, in both styles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "paths/relative.h"

namespace tolvy::paths {
namespace {

using S = PathStyle;

struct Row {
  const char* name;
  S style;
  std::string path;
  std::string root;
  std::string want;
};

TEST(RelativeToRoot, Table) {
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
  };
  for (const auto& r : rows)
    EXPECT_EQ(relative_to_root(r.path, r.root, r.style), r.want) << r.name;
}

}  // namespace
}  // namespace tolvy::paths
