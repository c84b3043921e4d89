// A Trash folder that lies inside a source never comes back into the
// library: with a source at the root of a mount (its .Trash-$uid) and a
// source at the home folder (its home Trash), a file trashed and the folder
// scanned again is not listed, the same name trashed again gets a record of
// its own pointing at where it came from, a row an older build stored inside
// the Trash is marked missing and is never trashed a second time, and the
// folder tree neither shows the Trash nor restores what lies there. Real
// files, a real library, the real Trash; the mount is a ramfs in a private
// mount namespace of a child process.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/file_delete.h"
#include "commands/folders_tree.h"
#include "scan/worker.h"
#include "support/catalogue_fixture.h"
#include "support/fake_platform.h"
#include "support/library.h"
#include "support/temp.h"
#include "support/trash_home.h"
#include "support/wav_writer.h"

namespace tolvy::scan {
namespace {

namespace fs = std::filesystem;

[[maybe_unused]] const auto* const kHome = test::register_trash_home();

// Where one layout's trash lies and how it records an origin.
struct TrashLayout {
  fs::path source;        // the source folder
  fs::path trash;         // the trash folder inside it (holding files/ and info/)
  fs::path listed_below;  // the folder whose tree listing must not show the trash
  bool relative_paths;    // a topdir trash records paths relative to the source
};

struct Library {
  std::shared_ptr<AppDb> db = test::make_app_db();
  test::FakePlatform platform;
  App app{platform};
  std::int64_t folder = 0;
  std::string root;
  std::atomic<bool> cancel{false};
  ScanHooks hooks;

  explicit Library(const fs::path& source) : root(source.string()) {
    platform.real_trash = true;
    hooks.analysis_threads = 1;
    app.state.manage<AppDb>(db);
    auto g = db->lock();
    folder = test::insert_folder(g.value().conn(), root);
  }
  std::string scan() {
    auto r = do_scan_inner(ScanArea{folder, root, root}, app, *db, cancel, &hooks);
    return r.ok() ? "" : "scan failed: " + r.error() + "\n";
  }
  std::vector<std::string> texts(const std::string& sql) {
    auto g = db->lock();
    auto st = std::move(g.value()->prepare(sql)).value();
    std::vector<std::string> out;
    while (st.step().value()) out.emplace_back(st.get_text(0).value());
    return out;
  }
  std::vector<std::int64_t> ids(const std::string& where) {
    auto g = db->lock();
    auto st = std::move(g.value()->prepare("SELECT id FROM files WHERE " + where + " ORDER BY id")).value();
    std::vector<std::int64_t> out;
    while (st.step().value()) out.push_back(st.get_i64(0).value());
    return out;
  }
  std::int64_t insert(const fs::path& path) {
    test::FileRow r;
    r.folder_id = folder;
    r.path = path.string();
    auto g = db->lock();
    return test::insert_file(g.value().conn(), r);
  }
};

void write_kick(const fs::path& p) {
  test::write_wav(p.string(), test::pcm16(test::silence(50, 1), 1, 100));
}

std::string lines(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& s : v) out += "  " + s + "\n";
  return out;
}

// Trash, rescan, trash the same name again, then an old row inside the
// Trash: what went wrong, or "".
std::string trash_twice_and_rescan(const TrashLayout& t) {
  std::string problems;
  Library lib(t.source);
  const fs::path kick = t.source / "kit" / "Kick.wav";
  const std::string origin = t.relative_paths ? "kit/Kick.wav" : kick.string();
  const std::string in_trash = "path >= '" + t.trash.string() + "/' AND path < '" + t.trash.string() + "0'";
  for (int round = 1; round <= 2; ++round) {
    write_kick(kick);
    problems += lib.scan();
    const auto rows = lib.ids("path = '" + kick.string() + "'");
    if (rows.size() != 1) return problems + "round " + std::to_string(round) + ": the kick was not listed\n";
    auto r = commands::delete_files(rows, DeleteMode::Trash, lib.app, *lib.db);
    if (!r.ok() || r->deleted != 1) return problems + "trashing failed: " + (r.ok() ? r->error.value_or("") : r.error()) + "\n";
    problems += lib.scan();
    const auto listed = lib.texts("SELECT path FROM files");
    if (!listed.empty()) problems += "after round " + std::to_string(round) + " the library lists:\n" + lines(listed);
  }
  const auto infos = test::names_in(t.trash / "info");
  if (infos != std::vector<std::string>{"Kick.2.wav.trashinfo", "Kick.wav.trashinfo"})
    problems += "trash records:\n" + lines(infos);
  for (const auto& info : infos) {
    const std::string text = test::read_file(t.trash / "info" / info);
    if (text.find("\nPath=" + origin + "\n") == std::string::npos) problems += info + " points elsewhere:\n" + text;
  }

  if (!problems.empty()) return problems;

  // A row an older build listed inside the Trash: a scan marks it missing,
  // and it is never trashed a second time.
  const fs::path held = t.trash / "files" / "Kick.wav";
  const auto old = lib.insert(held);
  problems += lib.scan();
  if (lib.ids("is_missing = 1 AND " + in_trash) != std::vector<std::int64_t>{old})
    problems += "the row inside the Trash is not marked missing\n";
  auto again = commands::delete_files({old}, DeleteMode::Trash, lib.app, *lib.db);
  if (!again.ok()) return problems + "delete_files: " + again.error() + "\n";
  const std::string refusal = "Could not delete '" + held.string() + "': Unable to trash file " + held.string() +
                              ": it already lies in the trash folder " + t.trash.string();
  if (again->failed != 1 || again->error != refusal)
    problems += "trashing it again answered " + std::to_string(again->deleted) + "/" + std::to_string(again->missing) +
                "/" + std::to_string(again->failed) + ": " + again->error.value_or("null") + "\n";
  if (lib.ids("id = " + std::to_string(old)).size() != 1) problems += "its row went\n";
  if (!fs::exists(held)) problems += "the file left the Trash\n";
  if (test::names_in(t.trash / "info").size() != 2) problems += "a record was written for it\n";

  // The folder tree neither shows the Trash nor restores its row.
  auto subdirs = commands::get_subdirs(t.listed_below.string(), lib.app, *lib.db);
  if (!subdirs.ok()) return problems + "get_subdirs: " + subdirs.error() + "\n";
  for (const auto& d : *subdirs)
    if (d.find("Trash") != std::string::npos) problems += "the tree shows " + d + "\n";
  auto deep = commands::get_subdirs(t.source.string(), lib.app, *lib.db);
  if (!deep.ok()) return problems + "get_subdirs: " + deep.error() + "\n";
  if (lib.ids("is_missing = 1 AND " + in_trash) != std::vector<std::int64_t>{old})
    problems += "the tree restored the row inside the Trash\n";
  return problems;
}

TEST(TrashFolders, ASourceAtAMountRootNeverListsItsTopdirTrash) {
  test::TempDir tmp;
  const fs::path vol = fs::canonical(tmp.path()) / "drive";
  fs::create_directories(vol);
  const fs::path trash = vol / (".Trash-" + std::to_string(::geteuid()));
  auto answer = test::in_private_mounts({vol}, [&] { return trash_twice_and_rescan({vol, trash, vol, true}); });
  if (!answer) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(*answer, "");
}

TEST(TrashFolders, ASourceAtTheHomeFolderNeverListsTheHomeTrash) {
  const auto& home = test::trash_home();
  const fs::path source = fs::canonical(home.dir.path());
  const fs::path trash = source / "data" / "Trash";
  EXPECT_EQ(trash_twice_and_rescan({source, trash, source / "data", false}), "");
}

// A folder named like a topdir trash that is not at a mount root is an
// ordinary folder of the library.
TEST(TrashFolders, ATrashNameBelowTheMountRootIsAnOrdinaryFolder) {
  test::TempDir tmp;
  const fs::path source = fs::canonical(tmp.path());
  write_kick(source / ".Trash-1000" / "Kick.wav");
  write_kick(source / ".Trash" / "Snare.wav");
  Library lib(source);
  EXPECT_EQ(lib.scan(), "");
  EXPECT_EQ(lib.ids("is_missing = 0").size(), 2u);
}

}  // namespace
}  // namespace tolvy::scan
