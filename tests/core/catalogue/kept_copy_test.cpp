// Removing duplicates to the Trash always leaves a kept copy: a group whose
// survivors are all unusable (gone from disk, none given, unknown, being
// removed themselves, the same file, another sample) removes nothing and
// counts its copies as failed; the other groups of the call go. Rows only,
// nothing leaves the disk, so the groups go as sent. A kept copy is judged by
// what is on disk, before the call and again before each copy leaves. Real
// files, a real library and the real Trash in a temporary home.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "catalogue/duplicate_removal.h"
#include "support/catalogue_edit.h"
#include "support/temp.h"
#include "support/trash_home.h"

namespace tolvy::catalogue {
namespace {

namespace fs = std::filesystem;

[[maybe_unused]] const auto* const kHome = test::register_trash_home();

// The size and modification time a scan stores for the file at `p`.
void stamp(test::FileRow& r, const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return;
  r.file_size = st.st_size;
  r.file_mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

// The real Trash, and a step run once right after the first entry moved.
class TrashThenMeddle : public test::FakePlatform {
 public:
  std::function<void()> after_first;
  int moved = 0;
  Status trash_at(int parent_fd, const std::string& name, const std::string& path,
                  const paths::FileIdentity& checked) override {
    Status s = FakePlatform::trash_at(parent_fd, name, path, checked);
    if (s.ok() && ++moved == 1 && after_first) after_first();
    return s;
  }
};

class KeptCopy : public ::testing::Test {
 public:
  void SetUp() override {
    root_ = fs::canonical(tmp_.path());
    lib_.platform.real_trash = true;
    folder_ = lib_.folder((root_ / "lib").string());
  }
  std::string at(const std::string& rel) const { return (root_ / "lib" / rel).string(); }
  // A copy on disk with the group's metrics (or `peak` for another sample).
  std::int64_t copy(const std::string& rel, double peak = 0.5, bool on_disk = true) {
    if (on_disk) test::write_file(root_ / "lib" / rel, "RIFF-same");
    test::FileRow r;
    r.folder_id = folder_;
    r.path = at(rel);
    r.peak_abs = peak;
    r.rms_total = 0.25;
    r.file_size = 9;
    stamp(r, root_ / "lib" / rel);
    return lib_.file(r);
  }
  Result<DeleteSummary> remove(const std::vector<DuplicateDeleteGroup>& groups, DeleteMode mode = DeleteMode::Trash,
                               bool transfer = true) {
    auto g = lib_.lock();
    return delete_duplicates(g.conn(), groups, mode, transfer, lib_.platform);
  }
  bool row(std::int64_t id) {
    return lib_.integers("SELECT COUNT(*) FROM files WHERE id = " + std::to_string(id)) ==
           std::vector<std::int64_t>{1};
  }

  test::TempDir tmp_;
  fs::path root_;
  test::EditLibrary lib_;
  std::int64_t folder_ = 0;
};

TEST_F(KeptCopy, AGroupWithoutAKeptCopyRemovesNothingAndSaysWhichIsMissing) {
  struct Row {
    const char* name;
    // Makes the group's copy to remove and its survivors; returns the group.
    std::function<DuplicateDeleteGroup(KeptCopy&)> make;
    std::function<std::string(KeptCopy&)> error;
  };
  const std::string tail = "; the copies of its group were not removed";
  const Row rows[] = {
      {"the kept copy is gone from disk",
       [](KeptCopy& t) {
         const auto kept = t.copy("stale/kept.wav");
         fs::remove(t.root_ / "lib/stale/kept.wav");
         return DuplicateDeleteGroup{{t.copy("stale/gone.wav")}, {kept}};
       },
       [&](KeptCopy& t) { return "The kept copy '" + t.at("stale/kept.wav") + "' is not on disk" + tail; }},
      {"no survivor", [](KeptCopy& t) { return DuplicateDeleteGroup{{t.copy("none/gone.wav")}, {}}; },
       [&](KeptCopy&) { return "No copy of the group stays" + tail; }},
      {"an unknown survivor", [](KeptCopy& t) { return DuplicateDeleteGroup{{t.copy("unknown/gone.wav")}, {9999}}; },
       [&](KeptCopy&) { return "The kept copy with id 9999 is not in the library" + tail; }},
      {"the deleted id itself",
       [](KeptCopy& t) {
         const auto self = t.copy("self/gone.wav");
         return DuplicateDeleteGroup{{self}, {self}};
       },
       [&](KeptCopy& t) {
         return "The kept copy with id " + std::to_string(t.lib_.integers("SELECT MAX(id) FROM files")[0]) +
                " is being removed as well" + tail;
       }},
      {"another sample",
       [](KeptCopy& t) {
         const auto other = t.copy("other/kept.wav", 0.75);
         return DuplicateDeleteGroup{{t.copy("other/gone.wav")}, {other}};
       },
       [&](KeptCopy& t) { return "The kept copy '" + t.at("other/kept.wav") + "' is not a copy of the same sample" + tail; }},
      {"the same file under a second name",
       [](KeptCopy& t) {
         const auto gone = t.copy("same/gone.wav");
         fs::create_hard_link(t.root_ / "lib/same/gone.wav", t.root_ / "lib/same/kept.wav");
         return DuplicateDeleteGroup{{gone}, {t.copy("same/kept.wav", 0.5, false)}};
       },
       [&](KeptCopy& t) {
         return "The kept copy '" + t.at("same/kept.wav") + "' is the same file on disk as a copy being removed" + tail;
       }},
  };
  for (const auto& r : rows) {
    // A healthy group beside the refused one still goes.
    const auto good_kept = copy(std::string("good-") + r.name + "/kept.wav");
    const auto good_gone = copy(std::string("good-") + r.name + "/gone.wav");
    const DuplicateDeleteGroup bad = r.make(*this);
    const std::size_t trashed_before = lib_.platform.trashed.size();
    auto result = remove({bad, {{good_gone}, {good_kept}}});
    ASSERT_TRUE(result.ok()) << r.name << ": " << result.error();
    EXPECT_EQ(result->deleted, 1) << r.name;
    EXPECT_EQ(result->missing, 0) << r.name;
    EXPECT_EQ(result->failed, static_cast<std::int64_t>(bad.delete_ids.size())) << r.name;
    EXPECT_EQ(result->error, r.error(*this)) << r.name;
    for (auto id : bad.delete_ids) EXPECT_TRUE(row(id)) << r.name << ": the refused copy's row went";
    EXPECT_FALSE(row(good_gone)) << r.name;
    EXPECT_TRUE(row(good_kept)) << r.name;
    ASSERT_EQ(lib_.platform.trashed.size(), trashed_before + 1) << r.name;
    EXPECT_EQ(lib_.platform.trashed.back(), at(std::string("good-") + r.name + "/gone.wav")) << r.name;
  }
  // Every refused copy is still on disk.
  for (const char* left : {"stale/gone.wav", "none/gone.wav", "unknown/gone.wav", "self/gone.wav", "other/gone.wav",
                           "same/gone.wav", "same/kept.wav"})
    EXPECT_TRUE(fs::exists(root_ / "lib" / left)) << left;
}

TEST_F(KeptCopy, ARefusedGroupGetsNoMarkupAndOneGoodSurvivorIsEnough) {
  const auto gone = copy("a/gone.wav");
  lib_.sql("UPDATE files SET comment = 'from the copy', is_favorite = 1 WHERE id = " + std::to_string(gone));
  const auto missing_kept = copy("a/vanished.wav");
  fs::remove(root_ / "lib/a/vanished.wav");
  auto refused = remove({{{gone}, {missing_kept}}});
  ASSERT_TRUE(refused.ok()) << refused.error();
  EXPECT_EQ(refused->failed, 1);
  EXPECT_EQ(lib_.integers("SELECT is_favorite FROM files WHERE id = " + std::to_string(missing_kept)),
            std::vector<std::int64_t>{0});

  // The first survivor is gone, the second is there: the copy goes, and the
  // markup reaches the one present.
  const auto present = copy("a/kept.wav");
  auto done = remove({{{gone}, {missing_kept, present}}});
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_EQ(done->deleted, 1);
  EXPECT_EQ(done->failed, 0);
  EXPECT_FALSE(fs::exists(root_ / "lib/a/gone.wav"));
  EXPECT_EQ(lib_.integers("SELECT is_favorite FROM files WHERE id = " + std::to_string(present)),
            std::vector<std::int64_t>{1});
}

TEST_F(KeptCopy, RowsOnlyGoAsSentWhateverTheSurvivors) {
  const auto stale = copy("b/stale.wav");
  fs::remove(root_ / "lib/b/stale.wav");
  const auto a = copy("b/a.wav");
  const auto b = copy("b/b.wav");
  auto r = remove({{{a}, {stale}}, {{b}, {}}}, DeleteMode::LibraryOnly);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->deleted, 2);
  EXPECT_EQ(r->failed, 0);
  EXPECT_FALSE(row(a));
  EXPECT_FALSE(row(b));
  EXPECT_TRUE(fs::exists(root_ / "lib/b/a.wav"));
  EXPECT_TRUE(fs::exists(root_ / "lib/b/b.wav"));
}

// A kept copy whose file is no longer the one its row describes is no kept
// copy: replaced by another sample, turned into a link to another sample,
// truncated. The copy stays, on disk and in the library.
TEST_F(KeptCopy, AKeptCopyChangedOnDiskBeforeTheCallKeepsItsGroup) {
  struct Row {
    const char* name;
    std::function<void(const fs::path& kept)> change;
    const char* why;
  };
  const Row rows[] = {
      {"replaced by another sample",
       [](const fs::path& kept) {
         test::write_file(kept.parent_path() / "other.wav", "RIFF-other-sample");
         fs::rename(kept.parent_path() / "other.wav", kept);
       },
       "is no longer the file the library describes: its size or modification time changed"},
      {"a link to another sample",
       [](const fs::path& kept) {
         test::write_file(kept.parent_path() / "other.wav", "RIFF-same");
         fs::remove(kept);
         fs::create_symlink(kept.parent_path() / "other.wav", kept);
       },
       "is a symbolic link, not a regular file"},
      {"truncated", [](const fs::path& kept) { fs::resize_file(kept, 0); },
       "is no longer the file the library describes: its size or modification time changed"},
  };
  for (const auto& r : rows) {
    const std::string dir = std::string("before-") + r.name;
    const auto kept = copy(dir + "/kept.wav");
    const auto gone = copy(dir + "/gone.wav");
    r.change(root_ / "lib" / dir / "kept.wav");
    auto result = remove({{{gone}, {kept}}});
    ASSERT_TRUE(result.ok()) << r.name << ": " << result.error();
    EXPECT_EQ(result->deleted, 0) << r.name;
    EXPECT_EQ(result->failed, 1) << r.name;
    EXPECT_EQ(result->error, "The kept copy '" + at(dir + "/kept.wav") + "' " + r.why +
                                 "; the copies of its group were not removed")
        << r.name;
    EXPECT_TRUE(fs::exists(root_ / "lib" / dir / "gone.wav")) << r.name;
    EXPECT_TRUE(row(gone)) << r.name;
  }
}

// 400 copies of one kept copy that changes after the first copy went: the
// other 399 stay, each failing with a text that names the kept copy.
TEST(KeptCopyDuringTheCall, AKeptCopyThatChangesStopsTheRestOfItsGroup) {
  struct Row {
    const char* name;
    std::function<void(const fs::path& kept)> change;
  };
  const Row rows[] = {
      {"removed", [](const fs::path& kept) { fs::remove(kept); }},
      {"swapped for another file",
       [](const fs::path& kept) {
         test::write_file(kept.parent_path() / "swap.tmp", "RIFF-same");
         fs::rename(kept.parent_path() / "swap.tmp", kept);
       }},
      {"truncated", [](const fs::path& kept) { fs::resize_file(kept, 0); }},
      {"turned into a link", [](const fs::path& kept) {
         fs::rename(kept, kept.parent_path() / "moved.tmp");
         fs::create_symlink(kept.parent_path() / "moved.tmp", kept);
       }},
  };
  constexpr int kCopies = 400;
  for (const auto& r : rows) {
    test::TempDir tmp;
    const fs::path root = fs::canonical(tmp.path());
    test::EditLibrary lib;
    TrashThenMeddle platform;
    platform.real_trash = true;
    App app{platform};
    const auto folder = lib.folder(root.string());
    auto add = [&](const fs::path& p) {
      test::write_file(p, "RIFF-same");
      test::FileRow row;
      row.folder_id = folder;
      row.path = p.string();
      row.peak_abs = 0.5;
      row.rms_total = 0.25;
      stamp(row, p);
      return lib.file(row);
    };
    const fs::path kept = root / "kept.wav";
    const auto kept_id = add(kept);
    std::vector<std::int64_t> copies;
    for (int i = 0; i < kCopies; ++i) copies.push_back(add(root / ("copy" + std::to_string(i) + ".wav")));
    platform.after_first = [&] { r.change(kept); };
    Result<DeleteSummary> result = err("not run");
    {
      auto g = lib.lock();
      result = delete_duplicates(g.conn(), {{copies, {kept_id}}}, DeleteMode::Trash, false, platform);
    }
    ASSERT_TRUE(result.ok()) << r.name << ": " << result.error();
    EXPECT_EQ(result->deleted, 1) << r.name;
    EXPECT_EQ(result->failed, kCopies - 1) << r.name;
    EXPECT_EQ(result->error, "Could not delete '" + (root / ("copy" + std::to_string(kCopies - 1) + ".wav")).string() +
                                 "': the kept copy '" + kept.string() + "' changed on disk during the removal")
        << r.name;
    int outside = 0;
    for (int i = 0; i < kCopies; ++i) outside += fs::exists(root / ("copy" + std::to_string(i) + ".wav")) ? 1 : 0;
    EXPECT_EQ(outside, kCopies - 1) << r.name << ": a copy always stays outside the Trash";
    EXPECT_EQ(lib.integers("SELECT COUNT(*) FROM files WHERE is_missing = 0"), std::vector<std::int64_t>{kCopies})
        << r.name;
  }
}

}  // namespace
}  // namespace tolvy::catalogue
