// The deletion guard against real temporary folders and a real SQLite
// folders table (host style), and its text-only cases in the Windows style.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "db/sqlite.h"
#include "folders/guard.h"
#include "paths/canonical.h"
#include "support/temp.h"

namespace tolvy::folders {
namespace {

namespace fs = std::filesystem;
using S = paths::PathStyle;

const std::string kEmpty = "The path cannot be empty";

// The three builders hold the exact refusal texts, and each repeats the path as it was passed in.
// A request for "//" therefore expects "//" in the message and not a tidied "/".
std::string root_text(const std::string& p) {
  return "Deleting the filesystem root is not allowed: " + p;
}
std::string outside_text(const std::string& p) {
  return "Путь '" + p + "' не принадлежит ни одной папке библиотеки";
}
std::string dot_text(const std::string& p) {
  return "The path must not contain '.' or '..' components: " + p;
}

// Builds just the table the guard needs and stores the folders exactly as given, without trimming
// or resolving, so a test controls the stored spelling. Helpers that return a value have to use
// EXPECT, as ASSERT returns nothing.
db::Connection library_with(const std::vector<std::string>& folders) {
  auto conn = db::Connection::open_memory();
  EXPECT_TRUE(conn.ok()) << conn.error();
  EXPECT_TRUE(conn->execute_batch("CREATE TABLE folders (id INTEGER PRIMARY KEY, path TEXT NOT "
                                  "NULL UNIQUE, added_at INTEGER NOT NULL)")
                  .ok());
  for (const auto& f : folders) {
    auto st = conn->prepare("INSERT INTO folders (path, added_at) VALUES (?1, 0)");
    EXPECT_TRUE(st.ok());
    // Binding keeps backslashes and quotes in a path from being read as SQL.
    st->bind(1, f);
    EXPECT_TRUE(st->run().ok());
  }
  return std::move(conn).value();
}

// A connection with no folders table: a guard that reads the folders answers
// "no such table", so a refusal text proves it read nothing.
db::Connection no_library() {
  auto conn = db::Connection::open_memory();
  EXPECT_TRUE(conn.ok());
  return std::move(conn).value();
}

// The standard call throws when the path does not exist, so this may be used only after the file
// or link has been created.
std::string canon(const fs::path& p) { return fs::canonical(p).string(); }

// tmp/lib (the source) with Drums/kick.wav; a sibling tmp/lib2; tmp/outside;
// links lib/out_link -> outside, outside/in_link -> lib/Drums, lib/root_link -> /.
class GuardOnDisk : public ::testing::Test {
 protected:
  // The files come first because writing them creates the folders in which the links are then
  // placed.
  void SetUp() override {
    test::write_file(tmp_ / "lib/Drums/kick.wav", "RIFF");
    test::write_file(tmp_ / "lib2/x.wav", "RIFF");
    test::write_file(tmp_ / "outside/o.wav", "RIFF");
    fs::create_directory_symlink(tmp_ / "outside", tmp_ / "lib/out_link");
    fs::create_directory_symlink(tmp_ / "lib/Drums", tmp_ / "outside/in_link");
    // This link lies below the source by its text but leads to the root, the case that a check of
    // the text alone would let through.
    fs::create_directory_symlink("/", tmp_ / "lib/root_link");
    // Kept in the spelling the temporary folder reports, not resolved, so that expected canonical
    // values have to go through canon().
    lib_ = (tmp_ / "lib").string();
  }
  std::string at(const std::string& rel) const { return (tmp_ / rel).string(); }

  test::TempDir tmp_;
  std::string lib_;
};

TEST_F(GuardOnDisk, RefusalsBeforeAnythingIsRead) {
  auto conn = no_library();
  struct Row {
    const char* name;
    std::string path;
    std::string want;
  };
  // The order of the checks shows in the rows: "/." contains a dot component, yet it is answered
  // as the root, so the root test comes before the dot test. The paths with dots start in the real
  // source folder and are still refused on their text alone.
  const std::vector<Row> rows = {
      {"empty", "", kEmpty},
      {"root", "/", root_text("/")},
      {"double_slash", "//", root_text("//")},
      {"root_dot", "/.", root_text("/.")},
      {"dot_dot_escape", lib_ + "/Drums/../../outside/o.wav",
       dot_text(lib_ + "/Drums/../../outside/o.wav")},
      {"dot_inside", lib_ + "/./Drums", dot_text(lib_ + "/./Drums")},
      {"trailing_dot", lib_ + "/.", dot_text(lib_ + "/.")},
  };
  // The text checks do not depend on the mode, so even the mode that does not touch the disk gets
  // the same refusals.
  for (DeleteMode mode : {DeleteMode::LibraryOnly, DeleteMode::Trash, DeleteMode::Permanent}) {
    for (const auto& r : rows) {
      auto got = ensure_path_in_library(conn, r.path, mode, S::Posix);
      ASSERT_FALSE(got.ok()) << r.name;
      EXPECT_EQ(got.error(), r.want) << r.name;
    }
  }
}

TEST_F(GuardOnDisk, DatabaseErrorIsTheRefusal) {
  auto conn = no_library();
  // This path passes the text checks, so the guard goes on to read the folders and the database
  // error becomes the answer. It is the counterpart of the test above: the same connection does
  // fail once it is read.
  auto got = ensure_path_in_library(conn, lib_ + "/Drums", DeleteMode::Trash, S::Posix);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), "no such table: folders");
}

TEST_F(GuardOnDisk, LibraryOnlyComparesText) {
  auto conn = library_with({lib_});
  struct Row {
    const char* name;
    std::string path;
    bool inside;
  };
  // In this mode the path need not exist, so entries whose files are already gone can still be
  // removed from the library. The siblings "lib2" and "libX" begin with the source's text but
  // differ in the component, so they stay outside.
  const std::vector<Row> rows = {
      {"source_itself", lib_, true},
      {"below", lib_ + "/Drums", true},
      {"not_on_disk", lib_ + "/Nowhere/gone.wav", true},
      {"trailing_separator", lib_ + "/", true},
      {"sibling_prefix", at("lib2/x.wav"), false},
      {"sibling_name", lib_ + "X", false},
      {"outside", at("outside/o.wav"), false},
      // Text only: a link below the source counts as below it.
      {"link_out_is_text_inside", lib_ + "/out_link/o.wav", true},
  };
  for (const auto& r : rows) {
    auto got = ensure_path_in_library(conn, r.path, DeleteMode::LibraryOnly, S::Posix);
    if (r.inside) {
      ASSERT_TRUE(got.ok()) << r.name << ": " << got.error();
      // The caller gets its own spelling back, including a trailing separator, because nothing is
      // resolved in this mode.
      EXPECT_EQ(got.value(), r.path) << r.name << ": returned as received";
    } else {
      ASSERT_FALSE(got.ok()) << r.name;
      EXPECT_EQ(got.error(), outside_text(r.path)) << r.name;
    }
  }
}

TEST_F(GuardOnDisk, LibraryOnlyIsCaseSensitive) {
  // The folder does not exist on disk, so the result depends on the text and not on whether the
  // host's file system ignores case.
  auto conn = library_with({"/Data/Samples"});
  EXPECT_TRUE(ensure_path_in_library(conn, "/Data/Samples/a.wav", DeleteMode::LibraryOnly,
                                     S::Posix).ok());
  auto got = ensure_path_in_library(conn, "/data/samples/a.wav", DeleteMode::LibraryOnly,
                                    S::Posix);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), outside_text("/data/samples/a.wav"));
}

TEST_F(GuardOnDisk, DiskModesResolveBothSides) {
  auto conn = library_with({lib_});
  struct Row {
    const char* name;
    std::string path;
    std::string want_canonical;  // empty: refused as outside
  };
  // Both the request and the source are resolved before they are compared. "outside/in_link" lands
  // in lib/Drums and is admitted although its text lies elsewhere, while "lib/out_link" lands in
  // outside and is refused although its text lies below the source.
  const std::vector<Row> rows = {
      {"file_below", lib_ + "/Drums/kick.wav", canon(at("lib/Drums/kick.wav"))},
      {"source_itself", lib_, canon(at("lib"))},
      {"doubled_separators", lib_ + "//Drums//", canon(at("lib/Drums"))},
      {"link_pointing_in", at("outside/in_link"), canon(at("lib/Drums"))},
      {"link_pointing_out", lib_ + "/out_link", ""},
      {"file_through_link_out", lib_ + "/out_link/o.wav", ""},
      {"sibling_prefix", at("lib2/x.wav"), ""},
      {"outside", at("outside/o.wav"), ""},
  };
  // Moving to the trash and deleting for good must accept and refuse the same paths.
  for (DeleteMode mode : {DeleteMode::Trash, DeleteMode::Permanent}) {
    for (const auto& r : rows) {
      auto got = ensure_path_in_library(conn, r.path, mode, S::Posix);
      if (!r.want_canonical.empty()) {
        ASSERT_TRUE(got.ok()) << r.name << ": " << got.error();
        // The resolved path is returned, so the caller acts on the real location that was checked
        // and not on the link that was typed.
        EXPECT_EQ(got.value(), r.want_canonical) << r.name;
      } else {
        ASSERT_FALSE(got.ok()) << r.name;
        // The refusal names the path as received, not the target of the link.
        EXPECT_EQ(got.error(), outside_text(r.path)) << r.name;
      }
    }
  }
}

TEST_F(GuardOnDisk, SourceGivenThroughALinkStillAdmitsItsFiles) {
  fs::create_directory_symlink(tmp_ / "lib", tmp_ / "lib_alias");
  // The stored source is a link named "lib_alias" and the request goes through "lib", so by text
  // neither contains the other. They meet only after the source is resolved as well.
  auto conn = library_with({at("lib_alias")});
  auto got = ensure_path_in_library(conn, lib_ + "/Drums/kick.wav", DeleteMode::Trash, S::Posix);
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(got.value(), canon(at("lib/Drums/kick.wav")));
}

TEST_F(GuardOnDisk, MissingPathGivesResolveError) {
  auto conn = library_with({lib_});
  // The text lies below the source, yet a path that cannot be resolved is an error in this mode
  // and is not reported as outside. The mode that compares text accepts such a path.
  const std::string p = lib_ + "/Drums/gone.wav";
  auto got = ensure_path_in_library(conn, p, DeleteMode::Permanent, S::Posix);
  ASSERT_FALSE(got.ok());
  // The system's message and error number are part of the pinned text; 2 is "no such file or
  // directory" on Posix systems.
  EXPECT_EQ(got.error(),
            "Could not resolve the path '" + p + "': No such file or directory (os error 2)");
}

TEST_F(GuardOnDisk, NulByteIsNotCutShort) {
  auto conn = library_with({lib_});
  // Cut at the NUL, this would name the source folder itself.
  const std::string nul_only = lib_ + std::string("\0x", 2);
  auto got = ensure_path_in_library(conn, nul_only, DeleteMode::Permanent, S::Posix);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(),
            "Could not resolve the path '" + nul_only + "': Invalid argument (os error 22)");
}

TEST_F(GuardOnDisk, PathResolvingToRootIsRefused) {
  // Even with the whole file system as a source, a link to "/" is the root.
  auto conn = library_with({"/", lib_});
  const std::string p = lib_ + "/root_link";
  auto got = ensure_path_in_library(conn, p, DeleteMode::Permanent, S::Posix);
  ASSERT_FALSE(got.ok());
  // The message shows the link path the caller sent, not the "/" it resolved to.
  EXPECT_EQ(got.error(), root_text(p));
}

TEST_F(GuardOnDisk, WholeRootSourceAdmitsEverythingButTheRoot) {
  auto conn = library_with({"/"});
  auto disk = ensure_path_in_library(conn, at("outside/o.wav"), DeleteMode::Trash, S::Posix);
  ASSERT_TRUE(disk.ok()) << disk.error();
  EXPECT_EQ(disk.value(), canon(at("outside/o.wav")));
  // This path need not exist on the machine, because only text is compared in this mode.
  EXPECT_TRUE(ensure_path_in_library(conn, "/music/x.wav", DeleteMode::LibraryOnly, S::Posix).ok());
  // The root counts as lying within itself, so it would pass the containment test if it were not
  // refused first.
  auto root = ensure_path_in_library(conn, "/", DeleteMode::LibraryOnly, S::Posix);
  ASSERT_FALSE(root.ok());
  EXPECT_EQ(root.error(), root_text("/"));
}

TEST_F(GuardOnDisk, VanishedSourceAdmitsNothing) {
  const std::string gone = at("gone");
  // The folder exists when it is stored and is deleted afterwards, which leaves a source in the
  // table that can no longer be resolved.
  test::write_file(tmp_ / "gone/a.wav", "RIFF");
  auto conn = library_with({gone});
  fs::remove_all(tmp_ / "gone");
  // A source that fails to resolve must match nothing. If it were treated as an empty prefix, it
  // could admit any path.
  auto got = ensure_path_in_library(conn, at("outside/o.wav"), DeleteMode::Trash, S::Posix);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), outside_text(at("outside/o.wav")));

  // A vanished source is skipped, not fatal: a later source still admits.
  auto conn2 = library_with({gone, lib_});
  EXPECT_TRUE(ensure_path_in_library(conn2, lib_ + "/Drums/kick.wav", DeleteMode::Trash,
                                     S::Posix).ok());
}

TEST(GuardWindowsStyle, RootsRefusedBeforeAnyFolderIsRead) {
  auto conn = no_library();
  // The spellings cover a bare separator, a drive with and without one, repeated separators, a
  // network share without a folder below it, and the prefixed long forms of drive and share. A
  // final "." does not turn a root into something else.
  const std::vector<std::string> roots = {
      R"(\)",           "//",          "C:",       R"(C:\)",          "c:/",
      R"(C:\\\)",       R"(\\server\share)",       R"(\\server\share\)",
      "//server/share", R"(\\?\C:\)",  R"(\\?\UNC\server\share)",     R"(C:\.)",
  };
  for (const auto& p : roots) {
    // The disk mode is included although these paths mean nothing on a Posix host: the refusal
    // comes before anything is resolved, so the host does not matter.
    for (DeleteMode mode : {DeleteMode::LibraryOnly, DeleteMode::Trash}) {
      auto got = ensure_path_in_library(conn, p, mode, S::Windows);
      ASSERT_FALSE(got.ok()) << p;
      EXPECT_EQ(got.error(), root_text(p)) << p;
    }
  }
  auto empty = ensure_path_in_library(conn, "", DeleteMode::LibraryOnly, S::Windows);
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error(), kEmpty);
  // Here the dots stand between real components, so the path is not a root and gets the dot
  // refusal.
  const std::string dots = R"(D:\Samples\..\Other)";
  auto dotted = ensure_path_in_library(conn, dots, DeleteMode::LibraryOnly, S::Windows);
  ASSERT_FALSE(dotted.ok());
  EXPECT_EQ(dotted.error(), dot_text(dots));
}

TEST(GuardWindowsStyle, NotRoots) {
  // A root has nothing after its drive, share or leading separator. "C:foo" and "\Drums" do name
  // something, even though neither is a full absolute path.
  for (const std::string p : {R"(C:\Drums)", R"(\\server\share\dir)", "C:foo", R"(\Drums)"})
    EXPECT_FALSE(is_filesystem_root(p, S::Windows)) << p;
  // Backslashes are name bytes in the Posix style.
  EXPECT_FALSE(is_filesystem_root(R"(\)", S::Posix));
  // Repeated slashes with no name between them still mean the root.
  EXPECT_TRUE(is_filesystem_root("///", S::Posix));
}

TEST(GuardWindowsStyle, LibraryOnlyComparisons) {
  auto conn = library_with({R"(D:\Samples)", R"(\\nas\music\Loops)"});
  struct Row {
    const char* name;
    std::string path;
    bool inside;
  };
  // Forward slashes are treated differently by the two checks. The root check accepts "c:/" as a
  // root, but containment splits at backslashes, so "Samples/Drums" is one component that differs
  // from "Samples" and the path is refused.
  const std::vector<Row> rows = {
      {"source_itself", R"(D:\Samples)", true},
      {"below", R"(D:\Samples\Drums)", true},
      {"share_below", R"(\\nas\music\Loops\a.wav)", true},
      {"sibling_prefix", R"(D:\SamplesX)", false},
      {"other", R"(D:\Other)", false},
      {"case_differs", R"(d:\samples\Drums)", false},
      {"forward_slash", "D:\\Samples/Drums", false},
  };
  for (const auto& r : rows) {
    auto got = ensure_path_in_library(conn, r.path, DeleteMode::LibraryOnly, S::Windows);
    if (r.inside) {
      ASSERT_TRUE(got.ok()) << r.name << ": " << got.error();
      EXPECT_EQ(got.value(), r.path);
    } else {
      ASSERT_FALSE(got.ok()) << r.name;
      EXPECT_EQ(got.error(), outside_text(r.path)) << r.name;
    }
  }
}

TEST(GuardWindowsStyle, WholeDriveSource) {
  // The stored drive already ends in a separator. Adding another before comparing would look for a
  // doubled backslash and admit nothing on the drive.
  auto conn = library_with({R"(D:\)"});
  EXPECT_TRUE(ensure_path_in_library(conn, R"(D:\Drums)", DeleteMode::LibraryOnly, S::Windows).ok());
  // A source covering a whole drive must not reach over to another drive.
  EXPECT_FALSE(ensure_path_in_library(conn, R"(E:\Drums)", DeleteMode::LibraryOnly, S::Windows).ok());
}

// Tests the comparison on its own, without a database or disk, so a failure here explains failures
// in the guard tests above.
TEST(LiesWithin, ComponentByComponent) {
  struct Row {
    const char* name;
    S style;
    std::string path;
    std::string folder;
    bool inside;
  };
  // Whole components are compared: "/a/Drums2" and "/a/Drums" agree on the root and "a" and then
  // differ, so the first is not inside. The leading root counts as a component too, which keeps
  // the relative "a/Drums" out of "/a". A folder lies within itself, but a parent does not lie
  // within its child.
  const std::vector<Row> rows = {
      {"posix_itself", S::Posix, "/a/Drums", "/a/Drums", true},
      {"posix_below", S::Posix, "/a/Drums/k.wav", "/a/Drums", true},
      {"posix_sibling_prefix", S::Posix, "/a/Drums2", "/a/Drums", false},
      {"posix_root_folder", S::Posix, "/a", "/", true},
      {"posix_above", S::Posix, "/a", "/a/Drums", false},
      {"posix_relative_vs_absolute", S::Posix, "a/Drums", "/a", false},
      {"posix_case", S::Posix, "/a/drums/k.wav", "/a/Drums", false},
      {"win_below", S::Windows, R"(C:\Drums\k.wav)", R"(C:\Drums)", true},
      {"win_sibling_prefix", S::Windows, R"(C:\Drums2)", R"(C:\Drums)", false},
      {"win_drive_root", S::Windows, R"(C:\Drums)", R"(C:\)", true},
  };
  // The argument order is path first, folder second; swapping them would reverse the parent and
  // child rows.
  for (const auto& r : rows)
    EXPECT_EQ(paths::lies_within(r.path, r.folder, r.style), r.inside) << r.name;
}

}  // namespace
}  // namespace tolvy::folders
