// One first scan of a folder through the real worker into a new library, on
// the worker's own thread count, printing the files found, the wall time and
// files per second. It builds in this tree and in earlier ones (their headers
// lived elsewhere), so `bench/scan_baseline.sh` can time an earlier scan on
// the very same files. In this tree it can also write the realistic mix.
// Usage: scan_folder_bench FOLDER LIBRARY
//        scan_folder_bench --write-mix FOLDER [files]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "db/migrate.h"
#include "scan/walk.h"
#include "scan/worker.h"
#include "support/catalogue_fixture.h"
#include "support/fake_platform.h"
#if __has_include("startup/library.h")
#include "startup/library.h"
#include "tempos/ladder_policy.h"
#include "support/sample_mix.h"
#define TOLVY_CURRENT_TREE 1
#else
#include "db/open.h"
#endif

namespace {

using namespace tolvy;

void check(const Status& s, const char* what) {
  if (!s.ok()) {
    std::fprintf(stderr, "%s: %s\n", what, s.error().c_str());
    std::exit(1);
  }
}

Status pragmas(db::Connection& conn) {
#ifdef TOLVY_CURRENT_TREE
  TOLVY_TRY(startup::apply_connection_pragmas(conn));
  return startup::apply_performance_pragmas(conn);
#else
  return db::apply_connection_pragmas(conn);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "--write-mix") {
#ifdef TOLVY_CURRENT_TREE
    test::SampleMixOptions options;
    options.files = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 2000;
    const test::SampleMix mix = test::write_sample_mix(argv[2], options);
    std::printf("%zu files, %zu loops without a tempo in their names\n", mix.files.size(), mix.loops_without_tempo);
    return 0;
#else
    std::fprintf(stderr, "this tree cannot write the mix\n");
    return 2;
#endif
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: scan_folder_bench FOLDER LIBRARY | --write-mix FOLDER [files]\n");
    return 2;
  }
  const std::string root = std::filesystem::absolute(argv[1]).lexically_normal().string();
  auto conn = db::Connection::open(argv[2]);
  check(conn.ok() ? Status{} : Status(err(conn.error())), "open");
  check(pragmas(*conn), "pragmas");
  check(db::migrate(*conn, tempos::kLadderPolicy), "migrate");
  const std::int64_t folder = test::insert_folder(*conn, root);
  auto db = std::make_shared<AppDb>(std::move(conn).value());
  test::FakePlatform platform;
  App app(platform);
  std::atomic<bool> cancel{false};
  const std::size_t files = scan::walk_area(root, {}).files.size();
  const auto t0 = std::chrono::steady_clock::now();
  auto result = scan::do_scan_inner(scan::ScanArea{folder, root, root}, app, *db, cancel);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  check(result.ok() ? Status{} : Status(err(result.error())), "scan");
  std::printf("%zu files, %.3f s, %.0f files/s\n", files, wall, static_cast<double>(files) / wall);
  return 0;
}
