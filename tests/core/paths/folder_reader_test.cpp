// The one folder reader under the scan's walk and the folder tree, on real
// temporary folders: the type each entry's listing gives, links never taken
// for folders, an entry's own metadata, and the errors a caller tells apart.
#include "paths/folder_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>

#include "support/temp.h"

namespace tolvy::paths {
namespace {

namespace fs = std::filesystem;

// Collects one listing into a map keyed by name, so the order in which the file system returns
// entries does not affect the comparison. The incomplete flag is handed through for the caller to
// check.
std::map<std::string, EntryType> listed(OpenFolder& dir, bool& incomplete) {
  std::map<std::string, EntryType> out;
  for (auto& e : dir.read_entries(incomplete)) {
    // Some file systems leave every type to stat; the test takes it there too.
    EntryType type = e.type;
    struct statx st {};
    // Only an Unknown type costs a stat. If that stat fails the type stays Unknown, and the
    // comparison with the expected map then shows it.
    if (type == EntryType::Unknown && dir.stat_entry(e.name, st)) type = entry_type_of(st);
    out.emplace(e.name, type);
  }
  return out;
}

TEST(FolderReader, ListsEveryEntryButTheDotsWithItsOwnType) {
  test::TempDir tmp;
  const fs::path root = tmp / "root";
  test::write_file(root / "kick.wav", "RIFF");
  test::write_file(root / "sub/inner.wav", "RIFF");
  fs::create_directory_symlink(root / "sub", root / "to-sub");
  fs::create_symlink(root / "kick.wav", root / "to-kick");
  // A named pipe is neither file, folder nor link, so it stands for the Other type. It is listed
  // and never opened, since opening one can block until a peer appears.
  ASSERT_EQ(mkfifo((root / "pipe").c_str(), 0600), 0);
  // The byte E9 followed by a dot is not valid UTF-8. The entry must come back under these same
  // bytes, not under a repaired name.
  const std::string latin1 = "caf\xe9.wav";
  test::write_file(root / latin1, "RIFF");

  OpenFolder dir = OpenFolder::open(root.string());
  ASSERT_TRUE(dir.is_open()) << dir.error();
  bool incomplete = false;
  const auto entries = listed(dir, incomplete);
  EXPECT_FALSE(incomplete);
  const std::map<std::string, EntryType> expected{
      {"kick.wav", EntryType::File}, {"sub", EntryType::Folder},  {"to-sub", EntryType::Link},
      {"to-kick", EntryType::Link},  {"pipe", EntryType::Other},  {latin1, EntryType::File},
  };
  // Whole maps are compared, so a listed "." or ".." would fail here just as a missing entry
  // would.
  EXPECT_EQ(entries, expected);
}

TEST(FolderReader, OpensSubFoldersButNeverThroughALinkOrAFile) {
  test::TempDir tmp;
  const fs::path root = tmp / "root";
  test::write_file(root / "sub/inner.wav", "RIFF");
  test::write_file(root / "kick.wav", "RIFF");
  fs::create_directory_symlink(root / "sub", root / "to-sub");

  OpenFolder dir = OpenFolder::open(root.string());
  ASSERT_TRUE(dir.is_open());
  struct Row {
    const char* name;
    int error;  // 0: opens
  };
  // The link leads to a real folder and still gives ENOTDIR, because open_child judges the entry
  // itself and not its target. A missing name stays apart as ENOENT.
  for (const Row& r : {Row{"sub", 0}, Row{"to-sub", ENOTDIR}, Row{"kick.wav", ENOTDIR}, Row{"gone", ENOENT}}) {
    OpenFolder child = dir.open_child(r.name);
    EXPECT_EQ(child.is_open(), r.error == 0) << r.name;
    EXPECT_EQ(child.error(), r.error) << r.name;
  }
  bool incomplete = false;
  OpenFolder sub = dir.open_child("sub");
  const auto inside = sub.read_entries(incomplete);
  ASSERT_EQ(inside.size(), 1u);
  EXPECT_EQ(inside[0].name, "inner.wav");
}

// The starting folder may be reached through a link, unlike the children opened from it by
// open_child. A failed open keeps the errno, which lets a caller tell a missing folder from a file
// in its place.
TEST(FolderReader, OpeningByPathFollowsALinkAndNamesWhatFailed) {
  test::TempDir tmp;
  test::write_file(tmp / "real/a.wav", "RIFF");
  test::write_file(tmp / "file.wav", "RIFF");
  fs::create_directory_symlink(tmp / "real", tmp / "link");

  OpenFolder through_link = OpenFolder::open((tmp / "link").string());
  ASSERT_TRUE(through_link.is_open());
  bool incomplete = false;
  EXPECT_EQ(through_link.read_entries(incomplete).size(), 1u);

  EXPECT_EQ(OpenFolder::open((tmp / "missing").string()).error(), ENOENT);
  EXPECT_EQ(OpenFolder::open((tmp / "file.wav").string()).error(), ENOTDIR);
  // The text before the NUL names an existing folder, so a path cut short there would open without
  // error. EINVAL shows that it was refused instead.
  EXPECT_EQ(OpenFolder::open((tmp / "real").string() + std::string(1, '\0') + "x").error(), EINVAL);
}

TEST(FolderReader, AnEntrysMetadataIsItsOwnButAPathsFollowsALink) {
  test::TempDir tmp;
  test::write_file(tmp / "ten.wav", "0123456789");
  fs::create_symlink(tmp / "ten.wav", tmp / "link.wav");

  OpenFolder dir = OpenFolder::open(tmp.path().string());
  ASSERT_TRUE(dir.is_open());
  struct statx st {};
  ASSERT_TRUE(dir.stat_entry("ten.wav", st));
  EXPECT_EQ(entry_type_of(st), EntryType::File);
  EXPECT_EQ(st.stx_size, 10u);
  // The same link is asked about twice: stat_entry describes the link itself, while stat_path
  // further down follows it and reports the 10 bytes of its target.
  ASSERT_TRUE(dir.stat_entry("link.wav", st));
  EXPECT_EQ(entry_type_of(st), EntryType::Link);
  EXPECT_FALSE(dir.stat_entry("missing.wav", st));

  ASSERT_TRUE(stat_path((tmp / "link.wav").string(), st));
  EXPECT_EQ(entry_type_of(st), EntryType::File);
  EXPECT_EQ(st.stx_size, 10u);
  EXPECT_FALSE(stat_path("", st));
  // Without its trailing NUL this path names an existing file, so only a check of the full string
  // can make the call fail.
  EXPECT_FALSE(stat_path((tmp / "ten.wav").string() + std::string(1, '\0'), st));
}

}  // namespace
}  // namespace tolvy::paths
