// Removing duplicates to the Trash always leaves a kept copy: a group whose
// survivors are all unusable (gone from disk, none given, unknown, being
// removed themselves, the same file, another sample) removes nothing and
// counts its copies as failed; the other groups of the call go. Rows only,
// nothing leaves the disk, so the groups go as sent. Real files, a real
// library and the real Trash in a temporary home.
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

}  // namespace
}  // namespace tolvy::catalogue
