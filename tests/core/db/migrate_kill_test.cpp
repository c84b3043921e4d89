// Kills with SIGKILL at random moments of opening a library: a child process
// opens it (a first start on an empty folder, or the migration of a library
// left at version 6), the parent kills it somewhere inside the time a whole
// open takes, then opens the library itself. Every such open must succeed and
// end exactly where an uninterrupted open ends: same schema, same version,
// every favourite, comment, category, tag and tempo in place.
//
// TOLVY_KILL_TRIALS and TOLVY_KILL_ROWS scale the runs (bench/hostile.sh
// runs 100 trials on 100,000 rows); the defaults keep the test short.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "db/location.h"
#include "db/schema.h"
#include "startup/library.h"
#include "support/library.h"
#include "support/sql_rows.h"
#include "support/temp.h"

namespace tolvy::db {
namespace {

namespace fs = std::filesystem;
using test::Rows;
using Clock = std::chrono::steady_clock;

int env_number(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

const int kTrials = env_number("TOLVY_KILL_TRIALS", 12);
const int kRows = env_number("TOLVY_KILL_ROWS", 2000);

void exec(Connection& c, const std::string& sql) {
  auto s = c.execute_batch(sql);
  ASSERT_TRUE(s.ok()) << sql << ": " << s.error();
}

// Everything an open must leave: the schema, the version and the user's data.
Rows state_of(Connection& c) {
  Rows out = test::rows(c, "PRAGMA user_version");
  for (const auto& r : test::rows(c, "SELECT type, name, sql FROM sqlite_master ORDER BY type, name")) out.push_back(r);
  for (const char* sql :
       {"SELECT id, folder_id, path, name, category, is_favorite, comment, date_added, peak_abs, bpm, bpm_source "
        "FROM files ORDER BY id",
        "SELECT * FROM folders ORDER BY id", "SELECT * FROM tags ORDER BY id",
        "SELECT * FROM file_tags ORDER BY 1, 2", "SELECT * FROM settings ORDER BY 1",
        "SELECT * FROM excluded_folders ORDER BY 1"})
    for (const auto& r : test::rows(c, sql)) out.push_back(r);
  return out;
}

// A library as a build of version 6 left it: tempos in some names,
// favourites, comments, drum categories, tags, levels.
void build_version_6(const fs::path& file, int rows) {
  auto c = test::open_library_file(file);
  for (int n = 1; n <= 6; ++n) ASSERT_TRUE(run_schema_script(c, n).ok()) << n;
  exec(c, "BEGIN");
  exec(c, "INSERT INTO folders (id, path, added_at) VALUES (1, '/samples', 100), (2, '/more', 100)");
  exec(c, "INSERT INTO tags (id, name, created_at) VALUES (1, 'warm', 1), (2, 'dusty', 2)");
  auto st = c.prepare(
      "INSERT INTO files (id, folder_id, path, name, category, is_favorite, comment, date_added, peak_abs) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 200, ?8)");
  ASSERT_TRUE(st.ok());
  static const char* kCategories[] = {"none", "bd", "sd", "loop", "fx", "oh"};
  for (int i = 1; i <= rows; ++i) {
    const std::string name = i % 3 == 0 ? "Loop " + std::to_string(80 + i % 90) + "bpm " + std::to_string(i) + ".wav"
                                        : "Hit " + std::to_string(i) + ".wav";
    const int folder = i % 5 == 0 ? 2 : 1;
    const std::string path = std::string(folder == 1 ? "/samples/" : "/more/") + "Pack " + std::to_string(i / 50) +
                             "/" + name;
    ASSERT_TRUE(st->reset().ok());
    st->bind(1, std::int64_t{i}).bind(2, std::int64_t{folder}).bind(3, path).bind(4, name);
    st->bind(5, std::string(kCategories[i % 6])).bind(6, std::int64_t{i % 7 == 0});
    st->bind(7, i % 11 == 0 ? "note " + std::to_string(i) : std::string()).bind(8, 0.001 * (i % 1000));
    ASSERT_TRUE(st->run().ok());
  }
  *st = Statement();
  exec(c, "INSERT INTO file_tags (file_id, tag_id) SELECT id, 1 + id % 2 FROM files WHERE id % 13 = 0");
  exec(c, "INSERT INTO settings (key, value) VALUES ('theme', 'dark')");
  exec(c, "COMMIT");
}

// Opens the library in a child; with `kill_after` the child is killed then.
// Returns true when the child was killed before it finished.
bool open_in_child(const fs::path& folder, std::optional<std::chrono::microseconds> kill_after) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    auto conn = startup::open_library_connection(folder);
    _exit(conn.ok() ? 0 : 3);
  }
  EXPECT_GT(pid, 0);
  if (kill_after) {
    std::this_thread::sleep_for(*kill_after);
    kill(pid, SIGKILL);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) return true;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "an uninterrupted open failed";
  return false;
}

struct Outcome {
  int killed = 0;
  double open_ms = 0;
};

// `prepare` puts the library as it stands before the open into `folder`.
template <class Prepare>
void kill_trials(const char* what, Prepare prepare, Outcome& out) {
  test::TempDir tmp;
  // The reference: one open that nobody interrupts, timed.
  const fs::path ref = tmp / "reference";
  prepare(ref);
  const auto t0 = Clock::now();
  EXPECT_FALSE(open_in_child(ref, std::nullopt));
  const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0);
  auto ref_conn = startup::open_library_connection(ref);
  EXPECT_TRUE(ref_conn.ok());
  const Rows expected = state_of(*ref_conn);

  std::random_device seed_source;
  const unsigned seed = seed_source();
  std::mt19937 rng(seed);
  std::uniform_int_distribution<std::int64_t> moment(0, whole.count());
  out.open_ms = static_cast<double>(whole.count()) / 1000.0;
  for (int trial = 0; trial < kTrials; ++trial) {
    const fs::path folder = tmp / ("trial" + std::to_string(trial));
    prepare(folder);
    const std::chrono::microseconds at(moment(rng));
    if (open_in_child(folder, at)) ++out.killed;
    auto conn = startup::open_library_connection(folder);
    ASSERT_TRUE(conn.ok()) << what << ", trial " << trial << " killed after " << at.count() << " us (seed " << seed
                           << "): " << conn.error();
    ASSERT_EQ(state_of(*conn), expected) << what << ", trial " << trial << " killed after " << at.count()
                                         << " us (seed " << seed << ")";
    fs::remove_all(folder);
  }
  std::printf("%s: %d trials, %d killed mid-open, a whole open takes %.1f ms\n", what, kTrials, out.killed,
              out.open_ms);
}

TEST(LadderKills, AKillDuringAFirstStartLeavesALibraryTheNextStartFinishes) {
  Outcome o;
  kill_trials("first start", [](const fs::path& folder) { fs::create_directories(folder); }, o);
  EXPECT_GT(o.killed, 0);
}

TEST(LadderKills, AKillDuringTheMigrationOfAVersion6LibraryLosesNothing) {
  test::TempDir tmp;
  const fs::path old_file = tmp / "v6" / kDatabaseFileName;
  build_version_6(old_file, kRows);
  ASSERT_FALSE(fs::exists(fs::path(old_file.string() + "-wal"))) << "the template must be one file";
  Outcome o;
  kill_trials(
      "migration from version 6",
      [&](const fs::path& folder) {
        fs::create_directories(folder);
        fs::copy_file(old_file, folder / kDatabaseFileName);
      },
      o);
  EXPECT_GT(o.killed, 0);
}

}  // namespace
}  // namespace tolvy::db
