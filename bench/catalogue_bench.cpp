// Every catalogue command on generated libraries of 10,000, 100,000 and
// 1,000,000 files (800-byte mini waveforms, about 16 % of rows with a tempo
// from names, ACID chunks, the audio or the user, tags on half the files,
// 5 % favourites, 2 % missing, about 3 % exact copies), each in a library
// file of its own opened with the application's own settings (its PRAGMAs
// and memory map; no ANALYZE, which the application never runs). Every
// command goes through the dispatcher and its answer through a local socket
// to a reader, as the loopback host sends it. Every time is a ratio against
// floors measured alongside it: the index-only `SELECT count(*) FROM files`,
// one full pass reading every column of every row, and, for the file list,
// its own statement stepped with every column read and nothing written (in
// wall and in CPU time, the latter steadier on a loaded machine). For the
// unfiltered file list the anonymous memory the call adds is compared with
// the answer's size. Each size runs in a child process, which prints its
// peak RSS (mapped library pages included) at the end.
// Usage: catalogue_bench [files ...]
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/answer_buffer.h"
#include "catalogue/file_query.h"
#include "commands/args.h"
#include "catalogue/filter_options.h"
#include "commands/dispatch.h"
#include "startup/library.h"
#include "support/fake_platform.h"
#include "support/temp.h"

namespace {

using namespace tolvy;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 3;
constexpr int kTags = 24;
constexpr const char* kRoot = "/home/user/Samples";

void check(const Status& s, const char* what) {
  if (!s.ok()) {
    std::fprintf(stderr, "%s: %s\n", what, s.error().c_str());
    std::exit(1);
  }
}

// The library as the application opens it (its PRAGMAs, memory map and
// migrations, and anything else it does at open), so the bench never runs
// with settings of its own.
db::Connection open_library(const std::filesystem::path& folder) {
  auto conn = startup::open_library_connection(folder);
  if (!conn.ok()) {
    std::fprintf(stderr, "open: %s\n", conn.error().c_str());
    std::exit(1);
  }
  return std::move(conn).value();
}

// The library in a few statements. A file's facts derive from a key: its own
// index, or for one file in 33 its neighbour's, which makes it an exact copy
// (under the same name or, every other time, another).
void generate(db::Connection& conn, std::size_t count) {
  const std::string n = std::to_string(count);
  check(conn.execute_batch("BEGIN"), "begin");
  check(conn.execute_batch(std::string("INSERT INTO folders (id, path, added_at) VALUES (1, '") + kRoot +
                           "', 1700000000)"),
        "folder");
  for (int t = 0; t < kTags; ++t) {
    check(conn.execute_batch("INSERT INTO tags (name, created_at) VALUES ('tag" + std::to_string(t) +
                             "', 1700000000)"),
          "tag");
  }
  const std::string sql =
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " + n + " - 1), "
      "k(i, key, kind, folder) AS (SELECT i, CASE WHEN i % 33 = 1 THEN i - 1 ELSE i END, "
      "  (CASE WHEN i % 33 = 1 THEN i - 1 ELSE i END) % 12, (i * 7) % 10 FROM n), "
      "f(i, key, kind, name, dir, dur) AS (SELECT i, key, kind, "
      "  (CASE kind WHEN 0 THEN 'Kick' WHEN 1 THEN 'Snare' WHEN 2 THEN 'Hat' WHEN 3 THEN 'Clap' WHEN 4 THEN 'Tom' "
      "   WHEN 5 THEN 'Perc' WHEN 6 THEN 'Loop' WHEN 7 THEN 'Pad' WHEN 8 THEN 'Bass' WHEN 9 THEN 'Vox' "
      "   WHEN 10 THEN 'FX' ELSE 'Lead' END) || ' ' || (CASE WHEN i % 66 = 1 THEN key ELSE i END) || "
      "  (CASE WHEN i % 10 = 0 THEN '.WAV' ELSE '.wav' END), "
      "  '" + std::string(kRoot) + "/Pack ' || (i % 20 + 1) || '/' || (CASE folder WHEN 0 THEN 'Drums' "
      "   WHEN 1 THEN 'Kicks' WHEN 2 THEN 'Snares' WHEN 3 THEN 'Hats' WHEN 4 THEN 'Loops' WHEN 5 THEN 'Synths' "
      "   WHEN 6 THEN 'Bass' WHEN 7 THEN 'Vocals' WHEN 8 THEN 'FX' ELSE 'One Shots' END), "
      "  CASE WHEN kind IN (6, 7) THEN 2.0 + (key * 2654435761 % 38000000) / 1000000.0 "
      "   ELSE 0.05 + (key * 2654435761 % 2950000) / 1000000.0 END FROM k) "
      "INSERT INTO files (id, folder_id, path, name, duration, file_size, channels, bit_depth, sample_rate, "
      " category, is_favorite, comment, is_missing, date_added, file_created_at, peaks_mini, peak_abs, "
      " rms_total, bpm, bpm_source, file_mtime_ns, classified_by) "
      "SELECT i + 1, 1, dir || '/' || i || ' ' || name, name, dur, CAST(dur * 264600 AS INTEGER) + 44, "
      " 1 + key % 2, CASE key % 3 WHEN 0 THEN 16 ELSE 24 END, CASE key % 4 WHEN 0 THEN 48000 ELSE 44100 END, "
      " CASE kind WHEN 0 THEN 'bd' WHEN 1 THEN 'sd' WHEN 2 THEN 'ch' WHEN 3 THEN 'cl' WHEN 4 THEN 'tm' "
      "  WHEN 5 THEN 'pr' WHEN 6 THEN 'loop' WHEN 7 THEN 'pad' WHEN 8 THEN 'bass' WHEN 9 THEN 'vox' "
      "  WHEN 10 THEN 'fx' ELSE 'none' END, "
      " CASE WHEN i % 20 = 0 THEN 1 ELSE 0 END, CASE WHEN i % 15 = 0 THEN 'nice one' ELSE '' END, "
      " CASE WHEN i % 50 = 7 THEN 1 ELSE 0 END, 1700000000 + (i / 500) * 60, "
      " CASE WHEN i % 10 = 3 THEN NULL ELSE 1600000000 + key % 100000000 END, randomblob(800), "
      " 0.1 + (key * 40503 % 9000017) / 10000000.0, 0.01 + (key * 69069 % 4000037) / 10000000.0, "
      " CASE WHEN kind IN (6, 7) THEN 70 + (key % 220) / 2.0 END, "
      " CASE WHEN kind IN (6, 7) THEN (CASE key % 8 WHEN 0 THEN 'acid' WHEN 1 THEN 'audio' WHEN 2 THEN 'audio' "
      "  WHEN 3 THEN 'manual' ELSE 'path' END) END, 1000 + i, 2 FROM f";
  check(conn.execute_batch(sql), "files");
  check(conn.execute_batch("INSERT INTO file_tags (file_id, tag_id) SELECT id, 1 + id % 24 FROM files WHERE id % 2 = 0;"
                           "INSERT INTO file_tags (file_id, tag_id) SELECT id, 1 + (id / 7) % 24 FROM files "
                           "WHERE id % 6 = 0 AND 1 + (id / 7) % 24 != 1 + id % 24"),
        "tags");
  check(conn.execute_batch("COMMIT"), "commit");
}

// CPU time of the calling thread, which runs every command and floor;
// other processes on a loaded machine do not lengthen it as they do wall
// time. The thread draining the socket stands for the page, another process
// in the application, so its time is left out.
double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Times {
  std::vector<double> wall;  // median per call
  std::vector<double> cpu;   // median per call
};

// Median wall and CPU times of the calls, run in turn so that a change of
// machine load touches every figure of one comparison alike.
Times measure(const std::vector<std::function<void()>>& calls, int runs = kRuns) {
  std::vector<std::vector<double>> wall(calls.size());
  std::vector<std::vector<double>> cpu(calls.size());
  for (int i = 0; i < runs; ++i) {
    for (std::size_t c = 0; c < calls.size(); ++c) {
      const auto start = Clock::now();
      const double cpu_start = cpu_seconds();
      calls[c]();
      cpu[c].push_back(cpu_seconds() - cpu_start);
      wall[c].push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
  }
  auto medians = [](std::vector<std::vector<double>>& times) {
    std::vector<double> out;
    for (auto& t : times) {
      std::sort(t.begin(), t.end());
      out.push_back(t[t.size() / 2]);
    }
    return out;
  };
  return {medians(wall), medians(cpu)};
}

// Steps a statement and touches every column of every row, writing nothing.
std::uint64_t read_every_column(AppDb& db, const std::string& sql, const std::vector<catalogue::SqlValue>& params = {}) {
  auto lock = db.lock();
  auto st = lock->conn().prepare(sql);
  check(st.ok() ? Status{} : Status(err(st.error())), "prepare");
  catalogue::bind_in_order(*st, params);
  sqlite3_stmt* raw = st->raw();
  std::uint64_t sum = 0;
  while (sqlite3_step(raw) == SQLITE_ROW) {
    const int columns = sqlite3_column_count(raw);
    for (int c = 0; c < columns; ++c) {
      switch (sqlite3_column_type(raw, c)) {
        case SQLITE_INTEGER: sum += static_cast<std::uint64_t>(sqlite3_column_int64(raw, c)); break;
        case SQLITE_FLOAT: sum += static_cast<std::uint64_t>(sqlite3_column_double(raw, c)); break;
        case SQLITE_TEXT: sum += static_cast<std::uint64_t>(sqlite3_column_bytes(raw, c)) + (sqlite3_column_text(raw, c) != nullptr); break;
        case SQLITE_BLOB: sum += static_cast<std::uint64_t>(sqlite3_column_bytes(raw, c)) + (sqlite3_column_blob(raw, c) != nullptr); break;
        default: break;
      }
    }
  }
  return sum;
}

// A kilobyte figure of /proc/self/status ("RssAnon", "VmHWM", ...).
long status_kb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(key) + ":";
  while (std::getline(in, line)) {
    if (line.rfind(prefix, 0) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
  }
  return 0;
}

// The dispatcher with the host's way of sending: the answer's bytes go as
// they are into a local socket, drained by a reader thread as a client would.
struct Caller {
  test::FakePlatform platform;
  App app{platform};
  int sockets[2] = {-1, -1};
  std::thread reader;
  long anon_added_kb = 0;  // anonymous memory the last answer added while it was held

  Caller() {
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sockets) != 0) std::exit(1);
    reader = std::thread([fd = sockets[1]] {
      std::vector<char> buf(1 << 16);
      while (read(fd, buf.data(), buf.size()) > 0) {
      }
    });
  }
  ~Caller() {
    close(sockets[0]);
    reader.join();
    close(sockets[1]);
  }

  // The JSON answer's size; exits on an error answer.
  std::size_t call(const std::string& name, const nlohmann::json& args) {
    commands::Payload p;
    p.json = args;
    std::size_t size = 0;
    const long anon_before = status_kb("RssAnon");
    commands::invoke_handler(app, name, p, [&](bool ok, catalogue::JsonText text) {
      if (!ok) {
        std::fprintf(stderr, "%s failed: %s\n", name.c_str(), std::string(text.view()).c_str());
        std::exit(1);
      }
      anon_added_kb = status_kb("RssAnon") - anon_before;
      size = text.size();
      const char* p = text.view().data();
      std::size_t left = text.size();
      while (left > 0) {
        const ssize_t n = write(sockets[0], p, left);
        if (n <= 0) std::exit(1);
        p += n;
        left -= static_cast<std::size_t>(n);
      }
    });
    return size;
  }
};

// `own` and `own_cpu`: the command's own statement stepped and read, and the
// CPU times of both, when the command is a file list.
void row(const std::string& what, double seconds, double count_floor, double pass_floor, double own = 0,
         double cpu = 0, double own_cpu = 0) {
  std::printf("%-36s %9.1f ms %9.1fx %8.2fx", what.c_str(), seconds * 1000.0, seconds / count_floor,
              seconds / pass_floor);
  if (own > 0) {
    std::printf("  %5.2fx its statement read (%.1f ms); CPU time %5.2fx", seconds / own, own * 1000.0,
                own_cpu > 0 ? cpu / own_cpu : 0.0);
  }
  std::printf("\n");
}

void run_size(std::size_t count) {
  test::TempDir dir;
  const auto gen_start = Clock::now();
  {
    db::Connection conn = open_library(dir.path());
    generate(conn, count);
  }
  Caller caller;
  auto db = std::make_shared<AppDb>(open_library(dir.path()));
  caller.app.state.manage<AppDb>(db);
  std::printf("== %zu files, generated in %.1f s\n", count,
              std::chrono::duration<double>(Clock::now() - gen_start).count());
  const auto count_floor = [&] {
    auto lock = db->lock();
    auto st = lock->conn().prepare("SELECT count(*) FROM files");
    (void)st->step();
  };
  const auto pass_floor = [&] { (void)read_every_column(*db, "SELECT * FROM files"); };
  std::printf("%-36s %12s %10s %9s\n", "command", "median", "/ count", "/ pass");

  struct Case {
    std::string label;
    std::string command;
    nlohmann::json args;
  };
  std::vector<std::int64_t> visible;
  for (std::int64_t id = 1; id <= 60; ++id) visible.push_back(id * 13);
  std::vector<std::string> folders;
  for (int p = 1; p <= 20; ++p) folders.push_back(std::string(kRoot) + "/Pack " + std::to_string(p));
  const std::vector<Case> cases = {
      {"get_files unfiltered", "get_files", {{"filters", nlohmann::json::object()}}},
      {"get_files sorted by name", "get_files", {{"filters", {{"sortBy", "name"}, {"sortDir", "asc"}}}}},
      {"get_files sorted by bpm", "get_files", {{"filters", {{"sortBy", "bpm"}, {"sortDir", "desc"}}}}},
      {"get_files search \"kick\"", "get_files", {{"filters", {{"search", "kick"}}}}},
      {"get_files one pack, two tags (any)", "get_files",
       {{"filters", {{"subdirPath", folders[0]}, {"tagIds", {1, 2}}, {"tagMode", "any"}}}}},
      {"get_duplicates", "get_duplicates", nlohmann::json::object()},
      {"get_filter_options", "get_filter_options", nlohmann::json::object()},
      {"get_filter_options (search)", "get_filter_options", {{"search", "loop"}}},
      {"get_sidebar_counts", "get_sidebar_counts", nlohmann::json::object()},
      {"get_stats", "get_stats", nlohmann::json::object()},
      {"get_collection_stats", "get_collection_stats", nlohmann::json::object()},
      {"get_folder_file_counts (20)", "get_folder_file_counts", {{"paths", folders}}},
      {"get_mini_peaks (60 rows)", "get_mini_peaks", {{"ids", visible}}},
      {"get_tags", "get_tags", nlohmann::json::object()},
  };
  for (const auto& c : cases) {
    std::size_t bytes = 0;
    double own = 0;
    std::vector<std::function<void()>> calls = {[&] { bytes = caller.call(c.command, c.args); }, count_floor,
                                                pass_floor};
    catalogue::FileQuery q;
    if (c.command == "get_files") {
      q = catalogue::file_query_statement(*commands::read_filters(c.args["filters"]));
      calls.push_back([&] { (void)read_every_column(*db, q.sql, q.params); });
    }
    const Times t = measure(calls);
    if (t.wall.size() > 3) own = t.wall[3];
    row(c.label, t.wall[0], t.wall[1], t.wall[2], own, t.cpu[0], t.cpu.size() > 3 ? t.cpu[3] : 0);
    if (c.command == "get_files" || c.command == "get_duplicates")
      std::printf("%-36s %.1f MB of JSON\n", "", static_cast<double>(bytes) / 1e6);
    if (c.label == "get_files unfiltered") {
      (void)caller.call(c.command, c.args);
      const double answer_kb = static_cast<double>(bytes) / 1024.0;
      const double own_ratio = t.wall[0] / own;
      std::printf("%-36s anonymous memory added %.1f MB = %.2fx the answer (target <= 1.2x); "
                  "%.2fx its statement (target <= 1.3x at 100k and 1M rows): %s\n",
                  "", static_cast<double>(caller.anon_added_kb) / 1024.0,
                  static_cast<double>(caller.anon_added_kb) / answer_kb, own_ratio,
                  own_ratio <= 1.3 && static_cast<double>(caller.anon_added_kb) <= 1.2 * answer_kb ? "met" : "MISSED");
    }
  }
  const auto floors = measure({count_floor, pass_floor}).wall;
  std::printf("floors: count(*) %.1f ms, full pass %.1f ms\n", floors[0] * 1000.0, floors[1] * 1000.0);
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  std::printf("peak RSS of this size's process: %.0f MB (mapped library pages included); now %.0f MB anonymous, "
              "%.0f MB of files\n\n",
              static_cast<double>(u.ru_maxrss) / 1024.0, static_cast<double>(status_kb("RssAnon")) / 1024.0,
              static_cast<double>(status_kb("RssFile")) / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::size_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(static_cast<std::size_t>(std::stoul(argv[i])));
  if (sizes.empty()) sizes = {10000, 100000, 1000000};
  std::printf("targets: get_files unfiltered <= 1.3x its statement read, anonymous memory <= 1.2x its answer; "
              "get_duplicates <= 5x the full pass\n\n");
  for (const std::size_t n : sizes) {
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
      run_size(n);
      std::fflush(stdout);
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
  }
  return 0;
}
