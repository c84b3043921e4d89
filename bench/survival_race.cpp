// The deletion race trial: 400 files in a library sub-folder, and a swapper
// process that trades that sub-folder and a link to an outside folder holding
// files of the same names (renameat2 RENAME_EXCHANGE, in a loop) while
// delete_files deletes the 400 rows permanently through the real command
// handler. Prints, per run, the outside files deleted (must be 0) and what
// the answer counted; exits 1 when any outside file went or a count lies.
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

#include "app/state.h"
#include "commands/dispatch.h"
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
  return total_outside == 0 && counts_true ? 0 : 1;
}
