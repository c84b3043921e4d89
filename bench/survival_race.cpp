// The deletion race trials, each with a swapper process exchanging two
// names (renameat2 RENAME_EXCHANGE, in a loop) while the real command
// handlers delete:
//   1. folder for link: a library sub-folder traded with a link to an
//      outside folder of files of the same names while delete_files removes
//      the 400 rows permanently; counts outside files deleted;
//   2. link for folder: a link inside the library to library folder X traded
//      with a real decoy folder while delete_folder_files deletes the link's
//      path (permanently, then to the Trash), 10 calls a run; counts the
//      calls that took X;
//   3. file for link: each of 400 files traded with a link to an outside
//      file of its own while delete_files removes them (permanently, then to
//      the Trash); counts files whose row went while the file stayed (a link
//      went instead) or whose row stayed while the file went, and outside
//      files lost;
//   4. killed part-way: a child process deletes 200 rows (permanently, then
//      to the Trash) and is killed with SIGKILL after a delay that differs
//      run by run; counts rows left present whose file is gone (stale, target
//      0) and rows marked missing whose file is still there (flagged ahead of
//      their move: at most one a run, which the next scan restores).
// Prints per run what went wrong (target 0 in 20 runs) and exits 1 when
// anything did or a count lies.
//   build/bench/survival_race [runs=20] [files=400]
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <cstring>
#include <fstream>

#include "app/state.h"
#include "commands/dispatch.h"
#include "commands/folders_exclusions.h"
#include "startup/library.h"
#include "support/fake_platform.h"
#include "support/temp.h"

namespace fs = std::filesystem;
using namespace tolvy;

namespace {

std::size_t count_files(const fs::path& dir) {
  std::size_t n = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.is_regular_file()) ++n;
  return n;
}

// A child process that swaps the two names until it is killed.
pid_t start_swapper(const fs::path& a, const fs::path& b) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    for (;;) ::syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
  }
  return pid;
}

struct RunResult {
  long outside_deleted = 0;
  long deleted = 0, missing = 0, failed = 0;
  long really_gone = 0;
  bool answered = false;
};

RunResult run_once(int files) {
  test::TempDir tmp;
  const fs::path root = fs::canonical(tmp.path());
  const fs::path lib_dir = root / "lib";
  char name[32];
  for (int i = 0; i < files; ++i) {
    std::snprintf(name, sizeof name, "f%03d.wav", i);
    test::write_file(lib_dir / "sub" / name, "inside");
    test::write_file(root / "outside" / name, "outside");
  }
  fs::create_directory_symlink(root / "outside", lib_dir / "swap");

  auto conn = startup::open_library_connection(root / "data");
  if (!conn.ok()) {
    std::fprintf(stderr, "library: %s\n", conn.error().c_str());
    std::exit(2);
  }
  auto db = std::make_shared<AppDb>(std::move(conn).value());
  std::vector<std::int64_t> ids;
  {
    auto g = std::move(db->lock()).value();
    auto& c = g.conn();
    (void)c.execute_batch("INSERT INTO folders (path, added_at) VALUES ('" + lib_dir.string() + "', 1)");
    auto st = std::move(c.prepare("INSERT INTO files (folder_id, path, name, date_added) VALUES (1, ?1, ?2, 1)")).value();
    for (int i = 0; i < files; ++i) {
      std::snprintf(name, sizeof name, "f%03d.wav", i);
      (void)st.reset();
      st.bind(1, (lib_dir / "sub" / name).string()).bind(2, std::string(name));
      (void)st.run();
      ids.push_back(c.last_insert_rowid());
    }
  }
  test::FakePlatform platform;
  App app{platform};
  app.state.manage<AppDb>(db);

  RunResult out;
  const pid_t swapper = start_swapper(lib_dir / "sub", lib_dir / "swap");
  ::usleep(2000);
  nlohmann::json args = {{"ids", ids}, {"mode", "permanent"}};
  commands::invoke_handler(app, "delete_files", commands::Payload{args}, [&](bool ok, std::string text) {
    if (!ok) {
      std::fprintf(stderr, "delete_files failed: %s\n", text.c_str());
      return;
    }
    const auto j = nlohmann::json::parse(text);
    out.deleted = j.at("deleted").get<long>();
    out.missing = j.at("missing").get<long>();
    out.failed = j.at("failed").get<long>();
    out.answered = true;
  });
  ::kill(swapper, SIGKILL);
  ::waitpid(swapper, nullptr, 0);

  const fs::path real = fs::is_symlink(lib_dir / "sub") ? lib_dir / "swap" : lib_dir / "sub";
  out.outside_deleted = files - static_cast<long>(count_files(root / "outside"));
  out.really_gone = files - static_cast<long>(count_files(real));
  return out;
}

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// An AppDb on a fresh library file under `root`, with `lib` as its source.
std::shared_ptr<AppDb> library_at(const fs::path& root, const fs::path& lib) {
  auto conn = startup::open_library_connection(root / "data");
  if (!conn.ok()) {
    std::fprintf(stderr, "library: %s\n", conn.error().c_str());
    std::exit(2);
  }
  auto db = std::make_shared<AppDb>(std::move(conn).value());
  auto g = std::move(db->lock()).value();
  (void)g.conn().execute_batch("INSERT INTO folders (path, added_at) VALUES ('" + lib.string() + "', 1)");
  return db;
}

// Trial 2: how many of `calls` deletions of the path of a link took the
// library folder it points to.
struct FolderRun {
  long took_x = 0;
  long took_decoy = 0;  // the path named the real decoy at that moment: a right deletion
};

FolderRun link_for_folder_run(const char* mode, int calls) {
  test::TempDir tmp;
  const fs::path root = fs::canonical(tmp.path());
  const fs::path lib = root / "lib";
  for (int i = 0; i < 20; ++i) test::write_file(lib / "X" / ("x" + std::to_string(i) + ".wav"), "kept");
  fs::create_directory_symlink(lib / "X", lib / "L");
  auto db = library_at(root, lib);
  test::FakePlatform platform;
  platform.real_trash = true;
  App app{platform};
  app.state.manage<AppDb>(db);
  FolderRun out;
  long& took_x = out.took_x;
  for (int c = 0; c < calls; ++c) {
    // A fresh decoy each call: the path names it or the link, moment by moment.
    fs::remove_all(lib / "decoy");
    test::write_file(lib / "decoy" / "d.wav", "decoy");
    if (!fs::exists(fs::symlink_status(lib / "L"))) fs::create_directory_symlink(lib / "X", lib / "L");
    const pid_t swapper = start_swapper(lib / "L", lib / "decoy");
    ::usleep(500);
    DeleteMode m = std::strcmp(mode, "trash") == 0 ? DeleteMode::Trash : DeleteMode::Permanent;
    (void)commands::delete_folder_files((lib / "L").string(), m, app, *db);
    ::kill(swapper, SIGKILL);
    ::waitpid(swapper, nullptr, 0);
    if (count_files(lib / "X") != 20) {
      ++took_x;
      // Put X back for the next call.
      fs::remove_all(lib / "X");
      for (int i = 0; i < 20; ++i) test::write_file(lib / "X" / ("x" + std::to_string(i) + ".wav"), "kept");
    }
    const bool decoy_here = fs::exists(lib / "L" / "d.wav") || fs::exists(lib / "decoy" / "d.wav");
    if (!decoy_here) ++out.took_decoy;
    // Whatever the names hold now, the next call starts from the link and a decoy.
    for (const char* n : {"L", "decoy"})
      if (fs::is_symlink(lib / n)) fs::remove(lib / n);
      else fs::remove_all(lib / n);
  }
  return out;
}

// A child process that trades each file with its link, file after file,
// until it is killed.
pid_t start_file_swapper(const fs::path& dir, int files) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    char a[4096], b[4096];
    for (;;)
      for (int i = 0; i < files; ++i) {
        std::snprintf(a, sizeof a, "%s/f%03d.wav", dir.c_str(), i);
        std::snprintf(b, sizeof b, "%s/l%03d.lnk", dir.c_str(), i);
        ::syscall(SYS_renameat2, AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE);
        ::syscall(SYS_renameat2, AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE);
      }
  }
  return pid;
}

struct FileRun {
  long wrong = 0;          // row and file disagree: a link went, or the file went and its row stayed
  long outside_lost = 0;
  long deleted = 0;
};

// Trial 3.
FileRun file_for_link_run(const char* mode, int files) {
  test::TempDir tmp;
  const fs::path root = fs::canonical(tmp.path());
  const fs::path lib = root / "lib";
  const fs::path sub = lib / "sub";
  char name[32];
  for (int i = 0; i < files; ++i) {
    std::snprintf(name, sizeof name, "f%03d.wav", i);
    test::write_file(sub / name, "inside " + std::to_string(i));
    test::write_file(root / "outside" / name, "outside " + std::to_string(i));
    std::snprintf(name, sizeof name, "l%03d.lnk", i);
    std::snprintf(name + 16, 16, "f%03d.wav", i);
    fs::create_symlink(root / "outside" / (name + 16), sub / name);
  }
  auto db = library_at(root, lib);
  std::vector<std::int64_t> ids;
  {
    auto g = std::move(db->lock()).value();
    auto st = std::move(g.conn().prepare("INSERT INTO files (folder_id, path, name, date_added) VALUES (1, ?1, ?2, 1)"))
                  .value();
    for (int i = 0; i < files; ++i) {
      std::snprintf(name, sizeof name, "f%03d.wav", i);
      (void)st.reset();
      st.bind(1, (sub / name).string()).bind(2, std::string(name));
      (void)st.run();
      ids.push_back(g.conn().last_insert_rowid());
    }
  }
  test::FakePlatform platform;
  platform.real_trash = true;
  App app{platform};
  app.state.manage<AppDb>(db);
  const pid_t swapper = start_file_swapper(sub, files);
  ::usleep(2000);
  FileRun out;
  nlohmann::json args = {{"ids", ids}, {"mode", mode}};
  commands::invoke_handler(app, "delete_files", commands::Payload{args}, [&](bool ok, std::string text) {
    if (ok) out.deleted = nlohmann::json::parse(text).at("deleted").get<long>();
  });
  ::kill(swapper, SIGKILL);
  ::waitpid(swapper, nullptr, 0);

  std::vector<bool> row_left(static_cast<std::size_t>(files), false);
  {
    auto g = std::move(db->lock()).value();
    auto st = std::move(g.conn().prepare("SELECT path FROM files")).value();
    while (st.step().value()) {
      const std::string p = st.get_text(0).value();
      row_left[static_cast<std::size_t>(std::atoi(p.c_str() + p.size() - 7))] = true;
    }
  }
  for (int i = 0; i < files; ++i) {
    const std::string inside = "inside " + std::to_string(i);
    bool file_left = false;
    for (const char* fmt : {"f%03d.wav", "l%03d.lnk"}) {
      std::snprintf(name, sizeof name, fmt, i);
      const fs::path p = sub / name;
      if (!fs::is_symlink(p) && fs::is_regular_file(p) && read_all(p) == inside) file_left = true;
    }
    if (file_left == !row_left[static_cast<std::size_t>(i)]) ++out.wrong;
    std::snprintf(name, sizeof name, "f%03d.wav", i);
    if (read_all(root / "outside" / name) != "outside " + std::to_string(i)) ++out.outside_lost;
  }
  return out;
}

// Trial 4: a deletion killed part-way, and what its library says after.
struct KillRun {
  bool killed = false;  // the kill came before the call ended
  long gone = 0;        // files that left before the kill
  long stale = 0;       // rows present whose file is gone
  long ahead = 0;       // rows missing whose file is still there
};

KillRun kill_run(const char* mode, int files, useconds_t delay) {
  test::TempDir tmp;
  const fs::path root = fs::canonical(tmp.path());
  const fs::path lib_dir = root / "lib";
  char name[32];
  std::vector<std::int64_t> ids;
  {
    auto db = library_at(root, lib_dir);
    auto g = std::move(db->lock()).value();
    auto st = std::move(g.conn().prepare("INSERT INTO files (folder_id, path, name, date_added) VALUES (1, ?1, ?2, 1)"))
                  .value();
    for (int i = 0; i < files; ++i) {
      std::snprintf(name, sizeof name, "k%03d.wav", i);
      test::write_file(lib_dir / name, "kill " + std::to_string(i));
      (void)st.reset();
      st.bind(1, (lib_dir / name).string()).bind(2, std::string(name));
      (void)st.run();
      ids.push_back(g.conn().last_insert_rowid());
    }
  }
  int ready[2];
  if (::pipe(ready) != 0) std::exit(2);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ready[0]);
    auto conn = startup::open_library_connection(root / "data");
    if (!conn.ok()) ::_exit(2);
    auto db = std::make_shared<AppDb>(std::move(conn).value());
    test::FakePlatform platform;
    platform.real_trash = true;
    App app{platform};
    app.state.manage<AppDb>(db);
    nlohmann::json args = {{"ids", ids}, {"mode", mode}};
    // The delay counts from here, not from the child's start.
    (void)!::write(ready[1], "go", 2);
    commands::invoke_handler(app, "delete_files", commands::Payload{args}, [](bool, std::string) {});
    ::_exit(0);
  }
  ::close(ready[1]);
  char go[2];
  (void)!::read(ready[0], go, sizeof go);
  ::close(ready[0]);
  ::usleep(delay);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  KillRun out;
  out.killed = WIFSIGNALED(status);
  auto conn = startup::open_library_connection(root / "data");
  if (!conn.ok()) {
    std::fprintf(stderr, "library: %s\n", conn.error().c_str());
    std::exit(2);
  }
  auto st = std::move(conn->prepare("SELECT path, is_missing FROM files")).value();
  while (st.step().value()) {
    const bool on_disk = fs::exists(st.get_text(0).value());
    const bool missing = st.get_i64(1).value() != 0;
    if (!on_disk && !missing) ++out.stale;
    if (on_disk && missing) ++out.ahead;
  }
  out.gone = files - static_cast<long>(count_files(lib_dir));
  return out;
}


}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 20;
  const int files = argc > 2 ? std::atoi(argv[2]) : 400;
  std::printf("race trial: %d runs of %d files, a swapper process exchanging the sub-folder and a link to an "
              "outside folder\n",
              runs, files);
  std::printf("%4s %16s %8s %8s %8s %12s\n", "run", "outside_deleted", "deleted", "missing", "failed", "really_gone");
  long total_outside = 0;
  bool counts_true = true;
  for (int r = 1; r <= runs; ++r) {
    const RunResult res = run_once(files);
    total_outside += res.outside_deleted;
    if (!res.answered || res.deleted != res.really_gone || res.deleted + res.missing + res.failed != files)
      counts_true = false;
    std::printf("%4d %16ld %8ld %8ld %8ld %12ld\n", r, res.outside_deleted, res.deleted, res.missing, res.failed,
                res.really_gone);
    std::fflush(stdout);
  }
  std::printf("outside files deleted in %d runs: %ld (target 0); counts match the disk: %s\n", runs, total_outside,
              counts_true ? "yes" : "no");

  // The Trash of the trials that use it lives in a home of their own.
  test::TempDir home;
  ::setenv("XDG_DATA_HOME", (fs::canonical(home.path()) / "data").c_str(), 1);
  ::setenv("HOME", fs::canonical(home.path()).c_str(), 1);

  constexpr int kCalls = 10;
  long total_folder_wrong = 0;
  for (const char* mode : {"permanent", "trash"}) {
    std::printf("\nlink for folder, %s: %d runs of %d delete_folder_files calls on a link to library folder X "
                "exchanged with a real decoy folder\n%4s %10s %14s\n",
                mode, runs, kCalls, "run", "X_deleted", "decoy_deleted");
    for (int r = 1; r <= runs; ++r) {
      const FolderRun took = link_for_folder_run(mode, kCalls);
      total_folder_wrong += took.took_x;
      std::printf("%4d %10ld %14ld\n", r, took.took_x, took.took_decoy);
      std::fflush(stdout);
    }
  }
  std::printf("calls that deleted the link's target X in 2 x %d runs: %ld (target 0)\n", runs, total_folder_wrong);

  long total_file_wrong = 0;
  for (const char* mode : {"permanent", "trash"}) {
    std::printf("\nfile for link, %s: %d runs of %d files, each exchanged with a link to an outside file\n"
                "%4s %8s %14s %8s\n",
                mode, runs, files, "run", "wrong", "outside_lost", "deleted");
    for (int r = 1; r <= runs; ++r) {
      const FileRun res = file_for_link_run(mode, files);
      total_file_wrong += res.wrong + res.outside_lost;
      std::printf("%4d %8ld %14ld %8ld\n", r, res.wrong, res.outside_lost, res.deleted);
      std::fflush(stdout);
    }
  }
  std::printf("wrong file deletions in 2 x %d runs: %ld (target 0)\n", runs, total_file_wrong);

  constexpr int kKillFiles = 200;
  long total_stale = 0;
  long total_ahead = 0;
  int cut_short = 0;
  for (const char* mode : {"permanent", "trash"}) {
    std::printf("\nkilled part-way, %s: %d runs of %d files, the deleting process killed after a delay\n"
                "%4s %9s %7s %6s %6s\n",
                mode, runs, kKillFiles, "run", "delay_us", "gone", "stale", "ahead");
    for (int r = 1; r <= runs; ++r) {
      // Spread over the time a call takes, run by run.
      const useconds_t delay = static_cast<useconds_t>((r * 79193) % 400000);
      const KillRun res = kill_run(mode, kKillFiles, delay);
      if (res.killed && res.gone > 0 && res.gone < kKillFiles) ++cut_short;
      total_stale += res.stale;
      total_ahead += res.ahead;
      std::printf("%4d %9u %7ld %6ld %6ld%s\n", r, static_cast<unsigned>(delay), res.gone, res.stale, res.ahead,
                  res.killed ? "" : "  (ended before the kill)");
      std::fflush(stdout);
    }
  }
  std::printf("rows left present with their file gone in 2 x %d killed runs (%d cut part-way): %ld (target 0); "
              "rows flagged ahead of their move: %ld (at most one a run)\n",
              runs, cut_short, total_stale, total_ahead);
  return total_outside == 0 && counts_true && total_folder_wrong == 0 && total_file_wrong == 0 && total_stale == 0 &&
                 total_ahead <= 2L * runs
             ? 0
             : 1;
}
