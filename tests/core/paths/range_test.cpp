// Folder ranges, scan-area ranges and folder-path trimming in both styles,
// with the range bounds checked against SQLite's own byte order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/sqlite.h"
#include "paths/range.h"
#include "paths/trim.h"

namespace tolvy::paths {
namespace {

using S = PathStyle;

// One folder with the half-open range it must give: lo belongs to the range, hi does not.
struct RangeRow {
  const char* name;
  S style;
  std::string folder;
  std::string lo;
  std::string hi;
};

// lo is the folder ending in a separator, and hi is lo with that last byte raised by one:
// backslash (5C) becomes "]" (5D) and slash (2F) becomes "0" (30). So "/lib/Samples" gives
// "/lib/Samples/" up to "/lib/Samples0". A separator is added only when the folder does not
// already end in one, and extra ones are kept, since stripping them would change the prefix. In
// Windows style a forward slash is an ordinary byte, so "C:/x/" still gets a backslash.
TEST(SubtreeRange, Bounds) {
  const std::vector<RangeRow> rows = {
      {"win_plain", S::Windows, R"(C:\Samples)", R"(C:\Samples\)", R"(C:\Samples])"},
      {"win_one_trailing", S::Windows, R"(C:\Samples\)", R"(C:\Samples\)", R"(C:\Samples])"},
      {"win_two_trailing_keeps_one", S::Windows, R"(C:\Samples\\)", R"(C:\Samples\\)",
       R"(C:\Samples\])"},
      {"win_drive_root", S::Windows, R"(C:\)", R"(C:\)", R"(C:])"},
      {"win_empty", S::Windows, "", R"(\)", "]"},
      {"win_slash_is_not_separator", S::Windows, "C:/x/", R"(C:/x/\)", "C:/x/]"},
      {"posix_plain", S::Posix, "/lib/Samples", "/lib/Samples/", "/lib/Samples0"},
      {"posix_one_trailing", S::Posix, "/lib/Samples/", "/lib/Samples/", "/lib/Samples0"},
      {"posix_two_trailing_keeps_one", S::Posix, "/lib/Samples//", "/lib/Samples//",
       "/lib/Samples/0"},
      {"posix_root", S::Posix, "/", "/", "0"},
      {"posix_empty", S::Posix, "", "/", "0"},
      {"posix_backslash_is_a_name_byte", S::Posix, R"(/lib/a\)", R"(/lib/a\/)", R"(/lib/a\0)"},
  };
  for (const auto& r : rows) {
    const PathRange got = subtree_range(r.folder, r.style);
    EXPECT_EQ(got.lo, r.lo) << r.name;
    EXPECT_EQ(got.hi, r.hi) << r.name;
  }
}

// One folder and one path, with the verdict on whether the path lies below the folder. The folder
// itself is not inside: without the separator it is shorter than lo and sorts before it.
struct MemberRow {
  const char* name;
  S style;
  std::string folder;
  std::string path;
  bool inside;
};

// One table serves both the byte comparison and the SQLite check, so the two cannot drift apart.
// The siblings are picked around the separator byte: in "/lib/Samples-2" the dash (2D) sorts below
// the slash (2F) and falls under lo, while in "/lib/Drums2" the digit (32) sorts above "0" (30)
// and falls past hi. "/lib/Drums0/x.wav" starts with hi itself and is longer, so it is out as
// well.
const std::vector<MemberRow>& member_rows() {
  static const std::vector<MemberRow> rows = {
      {"win_file_below", S::Windows, R"(C:\Samples)", R"(C:\Samples\Kick.wav)", true},
      {"win_deep_file", S::Windows, R"(C:\Samples)", R"(C:\Samples\a\b\c.wav)", true},
      {"win_folder_plus_separator", S::Windows, R"(C:\Samples)", R"(C:\Samples\)", true},
      {"win_folder_itself", S::Windows, R"(C:\Samples)", R"(C:\Samples)", false},
      {"win_space_sibling", S::Windows, R"(C:\Samples)", R"(C:\Samples Two\Kick.wav)", false},
      {"win_digit_sibling", S::Windows, R"(C:\Drums)", R"(C:\Drums2\Kick.wav)", false},
      {"win_lower_case", S::Windows, R"(C:\Samples)", R"(c:\samples\kick.wav)", false},
      {"win_upper_bound", S::Windows, R"(C:\Samples)", R"(C:\Samples])", false},
      {"win_forward_slash_child", S::Windows, R"(C:\Samples)", "C:\\Samples/x.wav", false},
      {"win_non_ascii_child", S::Windows, R"(C:\Samples)", "C:\\Samples\\\xC3\xA9.wav", true},
      {"win_drive_root_holds_drive", S::Windows, R"(C:\)", R"(C:\a\b.wav)", true},
      {"win_drive_root_not_other_drive", S::Windows, R"(C:\)", R"(D:\a.wav)", false},
      {"posix_file_below", S::Posix, "/lib/Samples", "/lib/Samples/Kick.wav", true},
      {"posix_folder_itself", S::Posix, "/lib/Samples", "/lib/Samples", false},
      {"posix_dash_sibling", S::Posix, "/lib/Samples", "/lib/Samples-2/x.wav", false},
      {"posix_dot_sibling", S::Posix, "/lib/Samples", "/lib/Samples.bak/x.wav", false},
      {"posix_digit_sibling", S::Posix, "/lib/Drums", "/lib/Drums2/x.wav", false},
      {"posix_zero_sibling", S::Posix, "/lib/Drums", "/lib/Drums0/x.wav", false},
      {"posix_lower_case", S::Posix, "/lib/Samples", "/lib/samples/x.wav", false},
      {"posix_non_ascii_child", S::Posix, "/lib/Samples", "/lib/Samples/\xC3\xBC/x.wav", true},
      {"posix_root_holds_all", S::Posix, "/", "/any/where.wav", true},
  };
  return rows;
}

TEST(SubtreeRange, Membership) {
  for (const auto& r : member_rows())
    EXPECT_EQ(in_range(subtree_range(r.folder, r.style), r.path), r.inside) << r.name;
}

// The range is used as "path >= lo AND path < hi" in SQL; SQLite's default
// collation must agree with the byte comparison above.
TEST(SubtreeRange, SqliteAgrees) {
  auto conn = db::Connection::open_memory();
  ASSERT_TRUE(conn.ok()) << conn.error();
  for (const auto& r : member_rows()) {
    const PathRange range = subtree_range(r.folder, r.style);
    // The path is bound once as ?1 and used in both comparisons. SQLite answers 1 or 0, which is
    // matched with the verdict of the row.
    auto st = conn->prepare("SELECT ?1 >= ?2 AND ?1 < ?3");
    ASSERT_TRUE(st.ok()) << st.error();
    st->bind(1, r.path).bind(2, range.lo).bind(3, range.hi);
    auto v = db::query_row(*st, [](db::Statement& s) { return s.get_i64(0); });
    ASSERT_TRUE(v.ok()) << v.error();
    EXPECT_EQ(v.value() == 1, r.inside) << r.name;
  }
}

// One scan area as a user may have written it, with the range expected once its trailing
// separators are normalised.
struct AreaRow {
  const char* name;
  S style;
  std::string area;
  std::string lo;
  std::string hi;
};

// Unlike subtree_range, a scan area is cut back to a single trailing separator: "/lib/S///" gives
// "/lib/S/" up to "/lib/S0". An area made of separators alone becomes the root, and in Windows
// style "C:" and "C:\" give the same range. A forward slash in Windows style is not trimmed, so
// "D:/" gets a backslash after it.
TEST(ScanAreaRange, Bounds) {
  const std::vector<AreaRow> rows = {
      {"win_drive_root", S::Windows, R"(C:\)", R"(C:\)", "C:]"},
      {"win_drive_three_separators", S::Windows, R"(C:\\\)", R"(C:\)", "C:]"},
      {"win_bare_drive", S::Windows, "C:", R"(C:\)", "C:]"},
      {"win_separators_only", S::Windows, R"(\\\)", R"(\)", "]"},
      {"win_trailing_separator", S::Windows, R"(D:\Samples\)", R"(D:\Samples\)", R"(D:\Samples])"},
      {"win_no_trailing_separator", S::Windows, R"(D:\Samples)", R"(D:\Samples\)", R"(D:\Samples])"},
      {"win_many_trailing", S::Windows, R"(D:\Samples\\\)", R"(D:\Samples\)", R"(D:\Samples])"},
      {"win_forward_slash_untouched", S::Windows, "D:/", R"(D:/\)", "D:/]"},
      {"posix_root", S::Posix, "/", "/", "0"},
      {"posix_separators_only", S::Posix, "///", "/", "0"},
      {"posix_trailing_separator", S::Posix, "/lib/S/", "/lib/S/", "/lib/S0"},
      {"posix_many_trailing", S::Posix, "/lib/S///", "/lib/S/", "/lib/S0"},
      {"posix_no_drive_rule", S::Posix, "C:/", "C:/", "C:0"},
  };
  for (const auto& r : rows) {
    auto got = scan_area_range(r.area, r.style);
    ASSERT_TRUE(got.ok()) << r.name << ": " << got.error();
    EXPECT_EQ(got->lo, r.lo) << r.name;
    EXPECT_EQ(got->hi, r.hi) << r.name;
  }
}

// subtree_range turns an empty folder into the range of the root. Here the same input is an error
// in both styles, so an area left blank cannot come to mean everything.
TEST(ScanAreaRange, EmptyAreaRefused) {
  for (S style : {S::Windows, S::Posix}) {
    auto got = scan_area_range("", style);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), "The scan area path cannot be empty");
  }
}

struct TrimRow {
  const char* name;
  S style;
  std::string path;
  std::string want;  // empty: refused
};

// Trimming takes off every trailing separator of the style and puts none back, so a drive root
// ends as "C:", a form that scan_area_range accepts and completes again. The POSIX root has
// nothing left after trimming and is refused with the same text as an empty path.
TEST(TrimFolderPath, Table) {
  const std::vector<TrimRow> rows = {
      {"win_plain", S::Windows, R"(D:\Samples)", R"(D:\Samples)"},
      {"win_every_trailing", S::Windows, R"(D:\Samples\\\)", R"(D:\Samples)"},
      {"win_drive_loses_separator", S::Windows, R"(C:\)", "C:"},
      {"win_forward_slash_kept", S::Windows, "D:/x/", "D:/x/"},
      {"win_separators_only", S::Windows, R"(\\)", ""},
      {"win_empty", S::Windows, "", ""},
      {"posix_every_trailing", S::Posix, "/lib/x//", "/lib/x"},
      {"posix_backslash_kept", S::Posix, R"(/lib/a\)", R"(/lib/a\)"},
      {"posix_root", S::Posix, "/", ""},
      {"posix_empty", S::Posix, "", ""},
  };
  for (const auto& r : rows) {
    auto got = trim_folder_path(r.path, r.style);
    // An empty want marks a refusal and cannot clash with a real result, because a path trimmed
    // down to nothing is itself an error.
    if (r.want.empty()) {
      ASSERT_FALSE(got.ok()) << r.name;
      EXPECT_EQ(got.error(), "The path cannot be empty") << r.name;
    } else {
      ASSERT_TRUE(got.ok()) << r.name << ": " << got.error();
      EXPECT_EQ(got.value(), r.want) << r.name;
    }
  }
}

}  // namespace
}  // namespace tolvy::paths
