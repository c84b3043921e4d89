// The scan on a generated library: 2,000 short one-shots and 200 four-second
// loops in nested pack folders, in a temporary folder, scanned into a library
// file. Prints files per second of a first scan and of a rescan with nothing
// changed, each beside the time it takes to read every byte of the library
// from a warm cache, measured in the same run. Usage: scan_bench [one-shots]
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "db/migrate.h"
#include "db/open.h"
#include "scan/worker.h"
#include "support/catalogue_fixture.h"
#include "support/fake_platform.h"
#include "support/temp.h"
#include "support/wav_writer.h"

namespace {

using namespace tolvy;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kDefaultOneShots = 2000;
constexpr int kLoops = 200;
constexpr int kPacks = 10;
constexpr std::uint32_t kRate = 44100;
constexpr double kOneShotSeconds = 0.25;
constexpr double kLoopSeconds = 4.0;
const char* const kHitFolders[] = {"Kicks", "Snares", "Hats", "Perc"};
const char* const kHitNames[] = {"Kick", "Snare", "Hat", "Perc"};
const double kLoopTempos[] = {90, 120, 128, 140, 174};

void check(const Status& s, const char* what) {
  if (!s.ok()) {
    std::fprintf(stderr, "%s: %s\n", what, s.error().c_str());
    std::exit(1);
  }
}

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

void put(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  test::write_file(p, bytes);
}

// Returns the paths written.
std::vector<fs::path> generate(const fs::path& root, int one_shots) {
  std::vector<std::string> hits;
  for (int v = 0; v < 4; ++v) {
    auto x = test::clicks(60.0 / kOneShotSeconds, kOneShotSeconds, kRate, 1, 0.5f + 0.1f * v);
    hits.push_back(test::wav_bytes(test::pcm16(x, 1, kRate)));
  }
  std::vector<std::string> loops;
  for (double bpm : kLoopTempos)
    loops.push_back(test::wav_bytes(test::pcm16(test::clicks(bpm, kLoopSeconds, kRate, 2), 2, kRate)));

  std::vector<fs::path> out;
  for (int i = 0; i < one_shots; ++i) {
    const int kind = i % 4;
    const auto p = root / ("Pack " + std::to_string(i % kPacks + 1)) / "One Shots" / kHitFolders[kind] /
                   (std::string(kHitNames[kind]) + " " + std::to_string(i / 4 + 1) + ".wav");
    put(p, hits[static_cast<std::size_t>(i) % hits.size()]);
    out.push_back(p);
  }
  for (int i = 0; i < kLoops; ++i) {
    const double bpm = kLoopTempos[i % 5];
    const auto pack = root / ("Pack " + std::to_string(i % kPacks + 1));
    // Half carry their tempo in the name; the other half need the audio.
    const auto p =
        i % 2 == 0
            ? pack / "Loops" /
                  ("Drum Loop " + std::to_string(i + 1) + " " + std::to_string(static_cast<int>(bpm)) + " BPM.wav")
            : pack / "Grooves" /
                  ("Groove " + std::string(1, static_cast<char>('a' + i % 26)) + std::to_string(i) + "x.wav");
    put(p, loops[static_cast<std::size_t>(i) % loops.size()]);
    out.push_back(p);
  }
  return out;
}

std::uint64_t read_all(const std::vector<fs::path>& files) {
  std::vector<char> buf(1 << 20);
  std::uint64_t total = 0;
  for (const auto& p : files) {
    const int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    for (;;) {
      const ssize_t n = read(fd, buf.data(), buf.size());
      if (n <= 0) break;
      total += static_cast<std::uint64_t>(n);
    }
    close(fd);
  }
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  const int one_shots = argc > 1 ? std::atoi(argv[1]) : kDefaultOneShots;
  test::TempDir dir;
  const fs::path root = dir / "Samples";
  const auto files = generate(root, one_shots);

  (void)read_all(files);  // warm the cache
  auto t0 = Clock::now();
  const std::uint64_t bytes = read_all(files);
  const double read_s = seconds_since(t0);

  auto conn = db::Connection::open((dir / "library.db").string());
  check(conn.ok() ? Status{} : Status(err(conn.error())), "open");
  check(db::apply_connection_pragmas(*conn), "pragmas");
  check(db::migrate(*conn), "migrate");
  const std::int64_t folder = test::insert_folder(*conn, root.string());
  auto db = std::make_shared<AppDb>(std::move(conn).value());
  test::FakePlatform platform;
  App app(platform);
  std::atomic<bool> cancel{false};
  const scan::ScanArea area{folder, root.string(), root.string()};

  t0 = Clock::now();
  auto first = scan::do_scan_inner(area, app, *db, cancel);
  const double first_s = seconds_since(t0);
  check(first.ok() ? Status{} : Status(err(first.error())), "first scan");

  t0 = Clock::now();
  auto again = scan::do_scan_inner(area, app, *db, cancel);
  const double rescan_s = seconds_since(t0);
  check(again.ok() ? Status{} : Status(err(again.error())), "rescan");

  const double n = static_cast<double>(files.size());
  std::printf("library: %zu files (%d one-shots, %d loops), %.1f MB\n", files.size(), one_shots, kLoops,
              static_cast<double>(bytes) / 1e6);
  std::printf("warm read of every byte: %8.3f s  %10.0f files/s  %8.0f MB/s\n", read_s, n / read_s,
              static_cast<double>(bytes) / 1e6 / read_s);
  std::printf("first scan:              %8.3f s  %10.0f files/s  %6.1f x the warm read\n", first_s, n / first_s,
              first_s / read_s);
  std::printf("rescan, nothing changed: %8.3f s  %10.0f files/s  %6.2f x the warm read\n", rescan_s, n / rescan_s,
              rescan_s / read_s);
  std::printf("first scan / rescan: %.1f\n", first_s / rescan_s);
  return 0;
}
