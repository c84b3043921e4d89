#include "shell/linux/services.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "paths/byte_names.h"
#include "support/temp.h"
#include "support/trash_home.h"

namespace tolvy::shell {
namespace {

namespace fs = std::filesystem;

// Every test of this file shares one temporary home with its own Trash.
[[maybe_unused]] const auto* const kHome = test::register_trash_home();

std::vector<fs::path> entries(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path());
  return out;
}

// The .trashinfo file whose Path= names `original`, or an empty path.
fs::path info_for(const fs::path& original) {
  for (const auto& info : entries(test::trash_home().trash() / "info")) {
    std::string text = test::read_file(info);
    if (text.find("Path=" + original.string() + "\n") != std::string::npos) return info;
  }
  return {};
}

TEST(Trash, FileLeavesItsPlaceAndAppearsInTheTrashWithItsInfo) {
  test::TempDir work;
  fs::path file = work / "Kick 01.wav";
  test::write_file(file, "RIFF-bytes");

  Status s = trash_path(file.string());
  ASSERT_TRUE(s.ok()) << s.error();

  EXPECT_FALSE(fs::exists(file));
  fs::path info = info_for(fs::path(work.str()) / "Kick%2001.wav");
  ASSERT_FALSE(info.empty()) << "no .trashinfo names the file";
  EXPECT_EQ(info.extension(), ".trashinfo");
  EXPECT_NE(test::read_file(info).find("DeletionDate="), std::string::npos);
  fs::path stored = test::trash_home().trash() / "files" / info.stem();
  ASSERT_TRUE(fs::is_regular_file(stored));
  EXPECT_EQ(test::read_file(stored), "RIFF-bytes");
}

TEST(Trash, FolderGoesWithEverythingInIt) {
  test::TempDir work;
  fs::path folder = work / "Pack";
  test::write_file(folder / "Drums" / "a.wav", "a");
  test::write_file(folder / "b.wav", "b");

  Status s = trash_path(folder.string() + "/");  // a trailing separator names the same folder
  ASSERT_TRUE(s.ok()) << s.error();

  EXPECT_FALSE(fs::exists(folder));
  fs::path info = info_for(folder);
  ASSERT_FALSE(info.empty());
  fs::path stored = test::trash_home().trash() / "files" / info.stem();
  EXPECT_EQ(test::read_file(stored / "Drums" / "a.wav"), "a");
  EXPECT_EQ(test::read_file(stored / "b.wav"), "b");
}

TEST(Trash, SymbolicLinkGoesItselfAndItsTargetStays) {
  test::TempDir work;
  fs::path target = work / "target.wav";
  fs::path link = work / "link.wav";
  test::write_file(target, "keep me");
  fs::create_symlink(target, link);

  Status s = trash_path(link.string());
  ASSERT_TRUE(s.ok()) << s.error();

  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
  EXPECT_EQ(test::read_file(target), "keep me");
  EXPECT_FALSE(info_for(link).empty());
  EXPECT_TRUE(info_for(target).empty());
}

TEST(Trash, RefusalsChangeNothing) {
  test::TempDir work;
  const std::size_t before = entries(test::trash_home().trash() / "files").size();
  struct Case {
    const char* name;
    std::string path;
  };
  const std::vector<Case> cases = {
      {"missing file", (work / "gone.wav").string()},
      {"missing folder", (work / "no" / "such" / "x.wav").string()},
      {"empty path", ""},
      {"root", "/"},
      {"dot dot", (work / "..").string()},
  };
  for (const auto& c : cases) {
    Status s = trash_path(c.path);
    ASSERT_FALSE(s.ok()) << c.name;
    EXPECT_FALSE(s.error().empty()) << c.name;
  }
  EXPECT_EQ(entries(test::trash_home().trash() / "files").size(), before);
  EXPECT_TRUE(fs::exists(work.path()));
}

TEST(OpenUrl, RefusesEverySchemeButMailtoTelHttpAndHttps) {
  struct Case {
    const char* name;
    std::string url;
    std::string expected_part;  // a piece of the refusal text
  };
  const std::vector<Case> cases = {
      {"file", "file:///etc/passwd", "\"file\""},
      {"file in capitals", "FILE:///etc/passwd", "\"file\""},
      {"javascript", "javascript:alert(1)", "\"javascript\""},
      {"ftp", "ftp://example.com/x", "\"ftp\""},
      {"smb share", "smb://host/share", "\"smb\""},
      {"data", "data:text/html,<b>x</b>", "\"data\""},
      {"custom handler", "steam://run/1", "\"steam\""},
      {"no scheme", "example.com", "Not a link"},
      {"empty", "", "Not a link"},
      {"leading colon", ":http://x", "Not a link"},
      {"https with a space", "https://exa mple.com/", "Not a valid link"},
      {"http with a newline", "http://example.com/\n--new-window", "Not a valid link"},
  };
  for (const auto& c : cases) {
    Status s = open_url(c.url);
    ASSERT_FALSE(s.ok()) << c.name;
    EXPECT_NE(s.error().find(c.expected_part), std::string::npos) << c.name << ": " << s.error();
  }
}

TEST(OpenUrl, RefusalNamesTheAllowedSchemes) {
  Status s = open_url("file:///tmp");
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.error().find("only mailto, tel, http and https"), std::string::npos) << s.error();
}

TEST(FileManager, PropertiesWithoutAFileManagerSayWhy) {
  test::TempDir work;
  fs::path file = work / "a.wav";
  test::write_file(file, "x");
  Status s = show_properties(file.string());
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().rfind("Could not show the file properties: no file manager answered on D-Bus (", 0),
            0u)
      << s.error();
  EXPECT_TRUE(fs::exists(file));
}

TEST(FileManager, MissingPathsAreRefusedBeforeAnythingOpens) {
  test::TempDir work;
  fs::path present = work / "here.wav";
  test::write_file(present, "x");
  std::string gone = (work / "gone.wav").string();

  Status props = show_properties(gone);
  ASSERT_FALSE(props.ok());
  EXPECT_EQ(props.error(), "The path does not exist: " + gone);

  // One missing path among several refuses the whole reveal.
  Status reveal = reveal_paths({present.string(), gone});
  ASSERT_FALSE(reveal.ok());
  EXPECT_EQ(reveal.error(), "The path does not exist: " + gone);

  Status none = reveal_paths({});
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "No path to reveal");
}


// The file manager is asked about the file whose stored text it was given:
// a Latin-1 name is found by its exact bytes, and its lossy text is not.
TEST(FileManager, StoredByteNamesReachTheirFile) {
  test::TempDir work;
  const std::string disk = work.str() + "/Caf\xE9 Kick.wav";
  test::write_file(disk, "x");
  Status s = show_properties(tolvy::paths::stored_from_disk(disk));
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().rfind("Could not show the file properties: no file manager answered on D-Bus (", 0), 0u)
      << s.error();
  const std::string lossy = work.str() + "/Caf\xEF\xBF\xBD Kick.wav";
  Status reveal = reveal_paths({lossy});
  ASSERT_FALSE(reveal.ok());
  EXPECT_EQ(reveal.error(), "The path does not exist: " + lossy);
}

}  // namespace
}  // namespace tolvy::shell
