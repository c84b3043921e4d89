// The scan's directory walk on real temporary folder trees: which entries are
// collected, how links, excluded folders and unreadable areas are handled,
// and the metadata taken from the listing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "scan/walk.h"
#include "support/temp.h"

namespace tolvy::scan {
namespace {

namespace fs = std::filesystem;

// Each test builds a small tree in its own temporary folder, passes an area and a list of excluded
// paths to walk_area, and checks the files, errors and pruned values it returns. The two counters
// are checked apart from the file list, because an area that cannot be read and a folder left out
// on purpose both yield no files. This helper makes paths relative to the area and puts them in a
// set, so comparisons depend neither on listing order nor on where the temporary folder lies.
// Tests that expect one file assert the size before they index files[0].
std::set<std::string> collected(const WalkResult& w, const fs::path& base) {
  std::set<std::string> out;
  for (const auto& f : w.files) out.insert(fs::path(f.path).lexically_relative(base).string());
  return out;
}

TEST(WavExtension, AnyLetterCaseOfExactlyWav) {
  struct Row {
    const char* name;
    bool wav;
  };
  // The extension needs something before it: "..wav" passes because a lone dot precedes ".wav",
  // while ".wav" has nothing there and fails. The \xc3\xa4 row is a UTF-8 "ä" in place of the "a".
  const Row rows[] = {
      {"a.wav", true},      {"LOOP.WAV", true},      {"a.Wav", true}, {"a.b.wav", true}, {"..wav", true},
      {".wav", false},      {"a.wave", false},       {"a.wa", false}, {"a.wav.", false}, {"wav", false},
      {"a.wav.bak", false}, {"a.w\xc3\xa4v", false}, {"", false},
  };
  for (const auto& r : rows) EXPECT_EQ(has_wav_extension(r.name), r.wav) << r.name;
}

TEST(WalkArea, CollectsRegularWavFilesOnly) {
  test::TempDir dir;
  const fs::path area = dir / "area";
  for (const char* name : {"LOOP.WAV", "a.Wav", "a.wave", "a.wa", ".wav", "notes.txt", "Deep/x/y/kick.wav"})
    test::write_file(area / name, "RIFF");
  fs::create_directories(area / "folder.wav");  // a folder is never collected
  // The target is a collectable WAV in the same area, so following the link would add a fourth
  // name to the result.
  fs::create_symlink(area / "LOOP.WAV", area / "link.wav");
  // A pipe without a writer blocks whoever opens it for reading, so it has to be ruled out by its
  // type, not by looking inside.
  ASSERT_EQ(mkfifo((area / "pipe.wav").c_str(), 0600), 0);

  const auto w = walk_area(area.string(), {});
  EXPECT_EQ(collected(w, area), (std::set<std::string>{"LOOP.WAV", "a.Wav", "Deep/x/y/kick.wav"}));
  EXPECT_EQ(w.errors, 0u);
  EXPECT_EQ(w.pruned, 0u);
}

TEST(WalkArea, NeverFollowsLinksInsideTheAreaButFollowsTheAreaItself) {
  test::TempDir dir;
  test::write_file(dir / "elsewhere/outside.wav", "RIFF");
  test::write_file(dir / "real/inside.wav", "RIFF");
  fs::create_directory_symlink(dir / "elsewhere", dir / "real/linked");
  fs::create_directory_symlink(dir / "real", dir / "area-link");

  const auto w = walk_area((dir / "area-link").string(), {});
  ASSERT_EQ(w.files.size(), 1u);
  // The path keeps the link's name as the caller gave it; it is not resolved to real/inside.wav.
  EXPECT_EQ(w.files[0].path, (dir / "area-link/inside.wav").string());
  EXPECT_EQ(w.errors, 0u);
}

TEST(WalkArea, AnExcludedSubFolderIsSkippedAndCountedOnce) {
  test::TempDir dir;
  const fs::path area = dir / "area";
  test::write_file(area / "keep.wav", "RIFF");
  for (const char* name : {"Old/a.wav", "Old/b.wav", "Old/deeper/c.wav"}) test::write_file(area / name, "RIFF");
  test::write_file(area / "Older/d.wav", "RIFF");  // a sibling that merely begins like it

  const auto w = walk_area(area.string(), {(area / "Old").string()});
  EXPECT_EQ(collected(w, area), (std::set<std::string>{"keep.wav", "Older/d.wav"}));
  // Old holds three files and a nested folder, yet adds 1: the count is per folder cut off, not
  // per entry below it.
  EXPECT_EQ(w.pruned, 1u);
}

TEST(WalkArea, AnAreaInsideAnExcludedFolderFindsNothing) {
  test::TempDir dir;
  test::write_file(dir / "Old/Sub/a.wav", "RIFF");
  const auto w = walk_area((dir / "Old/Sub").string(), {(dir / "Old").string()});
  EXPECT_TRUE(w.files.empty());
  // Here the area itself is the pruned entry, although the excluded path is its parent.
  EXPECT_EQ(w.pruned, 1u);
  EXPECT_EQ(w.errors, 0u);
}

TEST(WalkArea, AMissingAreaIsOneErrorEvenInsideAnExcludedFolder) {
  test::TempDir dir;
  struct Row {
    const char* name;
    std::string area;
    std::vector<std::string> excluded;
  };
  // In the last row both rules could apply. Expecting one error and nothing pruned fixes the
  // order: whether the area can be read is settled before the exclusions count.
  const Row rows[] = {
      {"gone", (dir / "gone").string(), {}},
      {"empty", "", {}},
      {"gone inside an excluded folder", (dir / "Old/gone").string(), {(dir / "Old").string()}},
  };
  for (const auto& r : rows) {
    const auto w = walk_area(r.area, r.excluded);
    EXPECT_TRUE(w.files.empty()) << r.name;
    EXPECT_EQ(w.errors, 1u) << r.name;
    EXPECT_EQ(w.pruned, 0u) << r.name << ": an area the walk cannot look at is no entry to prune";
  }
}

TEST(WalkArea, SizeAndTimesComeFromTheListing) {
  test::TempDir dir;
  test::write_file(dir / "a.wav", std::string(1234, 'x'));
  struct timespec times[2] = {{1700000000, 0}, {1700000123, 456789012}};
  // This has to follow write_file, since writing sets the modification time anew. In the array,
  // index 0 is the access time and index 1 the modification time.
  ASSERT_EQ(utimensat(AT_FDCWD, (dir / "a.wav").c_str(), times, 0), 0);

  const auto w = walk_area(dir.str(), {});
  ASSERT_EQ(w.files.size(), 1u);
  EXPECT_EQ(w.files[0].size, 1234u);
  // Seconds and nanoseconds join in one integer: 1700000123 * 1000000000 + 456789012.
  EXPECT_EQ(w.files[0].mtime_ns, 1700000123456789012LL);
  // Birth time is whatever this file system keeps: absent or a plausible time.
  if (w.files[0].created_s) {
    EXPECT_GT(*w.files[0].created_s, 1600000000);
  }
}

TEST(WalkArea, ATimeBefore1970IsAbsent) {
  test::TempDir dir;
  test::write_file(dir / "old.wav", "RIFF");
  // Only the second entry matters: a modification time ten seconds before the epoch. The file is
  // still collected, with no time instead of a negative one.
  struct timespec times[2] = {{0, 0}, {-10, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (dir / "old.wav").c_str(), times, 0), 0);
  const auto w = walk_area(dir.str(), {});
  ASSERT_EQ(w.files.size(), 1u);
  EXPECT_EQ(w.files[0].mtime_ns, std::nullopt);
}

// The stored text escapes the stray byte (U+F780 + 0x7F), so it names
// exactly this file; the lossy U+FFFD form named several.
TEST(WalkArea, NamesThatAreNotUtf8AreStoredReversibly) {
  test::TempDir dir;
  // The hex escape ends at the dot, which is no hex digit, so the name holds the single byte 0xFF.
  test::write_file(dir / "bad\xff.wav", "RIFF");
  // The slash added here tests joining: the expected path below has just one separator.
  const auto w = walk_area(dir.str() + "/", {});
  ASSERT_EQ(w.files.size(), 1u);
  EXPECT_EQ(w.files[0].path, dir.str() + "/bad\xff.wav");  // no doubled separator, bytes kept
  // The bytes ef 9f bf are the UTF-8 form of U+F7FF.
  EXPECT_EQ(w.files[0].path_text, dir.str() + "/bad\xef\x9f\xbf.wav");
}

}  // namespace
}  // namespace tolvy::scan
