// Catalogue queries on a library of 100,000 files in a temporary file. Every
// figure is a ratio against references measured in the same run: the floor
// (one full pass over the table) and, for the file list, Debian's sqlite3
// shell printing the same rows as JSON. Usage: catalogue_bench [files]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "catalogue/collection_stats.h"
#include "catalogue/counts.h"
#include "catalogue/file_query.h"
#include "catalogue/filter_options.h"
#include "commands/mod.h"
#include "db/migrate.h"
#include "db/open.h"
#include "support/catalogue_fixture.h"
#include "support/catalogue_reference.h"
#include "support/fake_platform.h"
#include "support/temp.h"

namespace {

using namespace tolvy;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kDefaultFiles = 100000;
constexpr int kRuns = 5;
constexpr int kShellRuns = 3;
constexpr int kPacks = 20;
constexpr int kFoldersPerPack = 10;
constexpr int kTags = 24;
constexpr const char* kRoot = "/home/user/Samples";
constexpr const char* kShell = "/usr/bin/sqlite3";

const char* const kKinds[] = {"Kick", "Snare", "Hat", "Clap", "Tom",  "Perc",
                              "Loop", "Pad",   "Bass", "Vox", "FX", "Lead"};
const char* const kFolderKinds[] = {"Drums",  "Kicks", "Snares", "Hats", "Loops",
                                    "Synths", "Bass",  "Vocals", "FX",   "One Shots"};
const char* const kCategories[] = {"bd", "sd",  "ch",   "oh",  "cl", "pr",  "tm",
                                   "loop", "pad", "bass", "vox", "fx", "none"};
const std::int64_t kRates[] = {44100, 44100, 44100, 48000, 48000, 96000, 22050, 192000};
const std::int64_t kDepths[] = {16, 24, 24, 24, 32, 8};

struct Library {
  test::TempDir dir;
  std::string file;
  std::vector<std::string> folders;  // the 200 folders the tree asks about
  std::vector<std::int64_t> tag_ids;
};

void check(const Status& s, const char* what) {
  if (!s.ok()) {
    std::fprintf(stderr, "%s: %s\n", what, s.error().c_str());
    std::exit(1);
  }
}

db::Connection open_file(const std::string& path) {
  auto conn = db::Connection::open(path);
  if (!conn.ok()) {
    std::fprintf(stderr, "open: %s\n", conn.error().c_str());
    std::exit(1);
  }
  check(db::apply_connection_pragmas(*conn), "pragmas");
  check(db::migrate(*conn), "migrate");
  return std::move(conn).value();
}

// Realistic rows: a pack/folder tree, names with their extension, levels,
// a few NULLs, tags on about half of the files, 2% missing.
void generate(Library& lib, std::size_t count) {
  lib.file = (lib.dir.path() / "library.db").string();
  db::Connection conn = open_file(lib.file);
  std::mt19937_64 rng(20240611);
  auto pick = [&](auto& array) -> decltype(array[0]) { return array[rng() % std::size(array)]; };
  auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };

  check(conn.execute_batch("BEGIN"), "begin");
  const std::int64_t source = test::insert_folder(conn, kRoot, 1700000000);
  for (int t = 0; t < kTags; ++t) lib.tag_ids.push_back(test::insert_tag(conn, "tag" + std::to_string(t)));
  std::vector<std::string> leaves;
  for (int p = 0; p < kPacks; ++p) {
    const std::string pack = std::string(kRoot) + "/Pack " + std::to_string(p + 1);
    lib.folders.push_back(pack);
    for (int f = 0; f < kFoldersPerPack; ++f) {
      const std::string leaf = pack + "/" + kFolderKinds[f];
      leaves.push_back(leaf);
      if (lib.folders.size() < 200 && f < 9) lib.folders.push_back(leaf);
    }
  }
  std::vector<float> points(200);
  for (std::size_t i = 0; i < count; ++i) {
    test::FileRow r;
    r.folder_id = source;
    const std::string kind = pick(kKinds);
    const std::string ext = rng() % 10 == 0 ? ".WAV" : ".wav";
    r.name = kind + " " + std::to_string(i) + ext;
    r.path = leaves[rng() % leaves.size()] + "/" + *r.name;
    const bool loop = kind == "Loop" || kind == "Pad";
    r.duration = loop ? uniform(2.0, 40.0) : uniform(0.05, 3.0);
    r.sample_rate = pick(kRates);
    r.bit_depth = pick(kDepths);
    r.channels = rng() % 3 == 0 ? 1 : 2;
    const double bytes_per_second = static_cast<double>(*r.sample_rate * *r.bit_depth / 8 * *r.channels);
    r.file_size = static_cast<std::int64_t>(*r.duration * bytes_per_second) + 44;
    r.peak_abs = uniform(0.1, 1.0);
    r.rms_total = *r.peak_abs * uniform(0.1, 0.5);
    r.category = pick(kCategories);
    if (rng() % 50 == 0) r.category = std::nullopt;
    r.is_favorite = rng() % 20 == 0 ? 1 : 0;
    r.comment = rng() % 15 == 0 ? "nice one" : "";
    r.is_missing = rng() % 50 == 0 ? 1 : 0;
    r.date_added = 1700000000 + static_cast<std::int64_t>(i / 500) * 60;
    r.file_created_at = rng() % 10 == 0 ? std::nullopt : std::optional<std::int64_t>(1600000000 + rng() % 100000000);
    if (loop || rng() % 4 == 0) {
      r.bpm = std::round(uniform(70.0, 180.0) * 2.0) / 2.0;
      r.bpm_source = "path";
    }
    for (auto& p : points) p = static_cast<float>(uniform(0.0, 1.0));
    r.peaks_mini = test::mini_peaks_blob(points);
    const std::int64_t id = test::insert_file(conn, r);
    if (rng() % 2 == 0) {
      const int n = 1 + static_cast<int>(rng() % 3);
      std::vector<std::int64_t> chosen;
      for (int k = 0; k < n; ++k) {
        const std::int64_t tag = lib.tag_ids[rng() % lib.tag_ids.size()];
        if (std::find(chosen.begin(), chosen.end(), tag) != chosen.end()) continue;
        chosen.push_back(tag);
        test::link_tag(conn, id, tag);
      }
    }
  }
  check(conn.execute_batch("COMMIT"), "commit");
  check(conn.execute_batch("ANALYZE"), "analyze");
}

// Median wall times of the given calls, run in turn `runs` times so that a
// change in machine load touches every figure of one comparison alike.
std::vector<double> measure(const std::vector<std::function<void()>>& calls, int runs = kRuns) {
  std::vector<std::vector<double>> times(calls.size());
  for (int i = 0; i < runs; ++i) {
    for (std::size_t c = 0; c < calls.size(); ++c) {
      const auto start = Clock::now();
      calls[c]();
      times[c].push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
  }
  std::vector<double> medians;
  for (auto& t : times) {
    std::sort(t.begin(), t.end());
    medians.push_back(t[t.size() / 2]);
  }
  return medians;
}

std::string sql_literal(const catalogue::SqlValue& v) {
  if (const auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&v)) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", *d);
    return buf;
  }
  std::string out = "'";
  for (char c : std::get<std::string>(v)) {
    out.push_back(c);
    if (c == '\'') out.push_back('\'');
  }
  return out + "'";
}

// The statement with its values written in, for the shell (which cannot bind).
std::string inline_params(const catalogue::FileQuery& q) {
  std::string out;
  std::size_t next = 0;
  for (char c : q.sql) {
    if (c == '?' && next < q.params.size()) {
      out += sql_literal(q.params[next++]);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Bytes the shell prints for `sql` in JSON mode.
std::size_t run_shell(const std::string& db_file, const std::string& sql) {
  std::string quoted = "'";
  for (char c : sql) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted.push_back(c);
    }
  }
  quoted += "'";
  const std::string command = std::string(kShell) + " -json -readonly " + db_file + " " + quoted;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return 0;
  std::vector<char> buf(1 << 16);
  std::size_t total = 0;
  for (;;) {
    const std::size_t n = std::fread(buf.data(), 1, buf.size(), pipe);
    if (n == 0) break;
    total += n;
  }
  pclose(pipe);
  return total;
}

// The tag conditions in their per-row form (a count or an EXISTS for every
// candidate row), for comparison with the tag-index form the query uses.
std::string per_row_tag_form(std::string sql) {
  const std::string in_form = "files.id IN (SELECT ft.file_id FROM file_tags ft WHERE ft.tag_id IN (";
  const auto at = sql.find(in_form);
  if (at == std::string::npos) return sql;
  const auto list_end = sql.find(')', at + in_form.size());
  const std::string list = sql.substr(at + in_form.size(), list_end - at - in_form.size());
  const std::string having = " GROUP BY ft.file_id HAVING COUNT(*) = ?)";
  const bool all = sql.compare(list_end + 1, having.size(), having) == 0;
  const std::size_t end = all ? list_end + 1 + having.size() : list_end + 2;
  const std::string replacement =
      all ? "(SELECT COUNT(*) FROM file_tags ft WHERE ft.file_id = files.id AND ft.tag_id IN (" + list + ")) = ?"
          : "EXISTS (SELECT 1 FROM file_tags ft WHERE ft.file_id = files.id AND ft.tag_id IN (" + list + "))";
  return sql.replace(at, end - at, replacement);
}

// Runs a file-list statement as get_files does and writes its JSON.
std::size_t list_json(AppDb& db, const catalogue::FileQuery& q) {
  auto lock = db.lock();
  auto st = lock->conn().prepare(q.sql);
  catalogue::bind_in_order(*st, q.params);
  std::vector<commands::FileDto> files;
  while (*st->step()) files.push_back(*commands::map_file_row(*st));
  return commands::file_list_json(files).size();
}

struct Caller {
  test::FakePlatform platform;
  App app{platform};

  // The JSON answer's size; exits on an error answer.
  std::size_t call(const std::string& name, const nlohmann::json& args) {
    commands::Payload p;
    p.json = args;
    std::size_t size = 0;
    commands::invoke_handler(app, name, p, [&](bool ok, std::string text) {
      if (!ok) {
        std::fprintf(stderr, "%s failed: %s\n", name.c_str(), text.c_str());
        std::exit(1);
      }
      size = text.size();
    });
    return size;
  }
};

void row(const char* what, double seconds, double floor, double shell = 0) {
  std::printf("%-42s %8.1f ms  %6.2fx floor (%.1f ms)", what, seconds * 1000.0, seconds / floor, floor * 1000.0);
  if (shell > 0) std::printf("  %6.2fx sqlite3 -json (%.1f ms)", seconds / shell, shell * 1000.0);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t count = argc > 1 ? static_cast<std::size_t>(std::stoul(argv[1])) : kDefaultFiles;
  Library lib;
  const auto gen_start = Clock::now();
  generate(lib, count);
  std::printf("library: %zu files, %zu tags, generated in %.1f s\n", count, lib.tag_ids.size(),
              std::chrono::duration<double>(Clock::now() - gen_start).count());

  Caller caller;
  auto db = std::make_shared<AppDb>(open_file(lib.file));
  caller.app.state.manage<AppDb>(db);
  const auto floor_pass = [&] {
    auto lock = db->lock();
    auto st = lock->conn().prepare("SELECT count(*) FROM files WHERE is_missing = 0");
    (void)st->step();
  };
  std::printf("floor: SELECT count(*) FROM files WHERE is_missing = 0; every ratio is against the floor\n"
              "measured alongside it (median of %d interleaved runs)\n\n", kRuns);

  struct ListCase {
    const char* label;
    nlohmann::json filters;
  };
  const std::vector<ListCase> lists = {
      {"get_files unfiltered", nlohmann::json::object()},
      {"get_files search \"kick\"", {{"search", "kick"}}},
      {"get_files sorted by name", {{"sortBy", "name"}, {"sortDir", "asc"}}},
      {"get_files two tags (all)", {{"tagIds", {lib.tag_ids[0], lib.tag_ids[1]}}, {"tagMode", "all"}}},
      {"get_files two tags (any)", {{"tagIds", {lib.tag_ids[0], lib.tag_ids[1]}}, {"tagMode", "any"}}},
  };
  for (const auto& c : lists) {
    auto filters = commands::read_filters(c.filters);
    const std::string sql = inline_params(catalogue::file_query_statement(*filters));
    std::size_t bytes = 0;
    std::size_t shell_bytes = 0;
    const auto t = measure({[&] { bytes = caller.call("get_files", {{"filters", c.filters}}); },
                            [&] { shell_bytes = run_shell(lib.file, sql); }, floor_pass},
                           kShellRuns);
    row(c.label, t[0], t[2], t[1]);
    std::printf("%-42s %zu bytes of JSON (shell: %zu)\n", "", bytes, shell_bytes);
    catalogue::FileQuery per_row = catalogue::file_query_statement(*filters);
    if (const std::string sql_per_row = per_row_tag_form(per_row.sql); sql_per_row != per_row.sql) {
      per_row.sql = sql_per_row;
      const auto r = measure({[&] { list_json(*db, per_row); }, floor_pass}, kShellRuns);
      row("  before: per-row tag condition", r[0], r[1]);
    }
  }
  std::printf("\n");

  struct CommandCase {
    const char* label;
    const char* command;
    nlohmann::json args;
  };
  const std::vector<CommandCase> commands = {
      {"get_filter_options (library)", "get_filter_options", nlohmann::json::object()},
      {"get_filter_options (search)", "get_filter_options", {{"search", "loop"}}},
      {"get_filter_options (one pack)", "get_filter_options", {{"subdirPath", lib.folders[0]}}},
      {"get_sidebar_counts", "get_sidebar_counts", nlohmann::json::object()},
      {"get_stats", "get_stats", nlohmann::json::object()},
      {"get_folder_file_counts (200)", "get_folder_file_counts", {{"paths", lib.folders}}},
      {"get_folder_file_counts (3)", "get_folder_file_counts",
       {{"paths", {lib.folders[1], lib.folders[2], lib.folders[3]}}}},
      {"get_collection_stats", "get_collection_stats", nlohmann::json::object()},
  };
  for (const auto& c : commands) {
    const auto t = measure({[&] { caller.call(c.command, c.args); }, floor_pass});
    row(c.label, t[0], t[1]);
  }

  // The forms these commands replaced, for the gain of each change.
  std::printf("\nbefore (the same answers, reached the plain way):\n");
  auto locked = [&](auto f) {
    return [&db, f] {
      auto lock = db->lock();
      f(lock->conn());
    };
  };
  struct Before {
    const char* label;
    std::function<void()> call;
  };
  const std::vector<Before> before = {
      {"get_filter_options, 8 statements", locked([](db::Connection& c) {
         (void)test::reference_filter_options(c, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
       })},
      {"  the same over a search", locked([](db::Connection& c) {
         (void)test::reference_filter_options(c, std::nullopt, std::nullopt, std::string("loop"), std::nullopt);
       })},
      {"get_folder_file_counts (200), per folder", locked([&](db::Connection& c) {
         (void)catalogue::query_folder_file_counts(c, lib.folders, catalogue::FolderCountPlan::PerFolder);
       })},
      {"get_collection_stats, 6 statements",
       locked([](db::Connection& c) { (void)catalogue::query_collection_stats_by_statements(c); })},
  };
  for (const auto& b : before) {
    const auto t = measure({b.call, floor_pass}, kShellRuns);
    row(b.label, t[0], t[1]);
  }
  return 0;
}
