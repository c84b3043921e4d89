// Audio-analysis benchmark. Generates one-shots and loops (mono and stereo,
// 16 and 24 bits, 44.1 and 48 kHz) into a temporary folder and prints three
// ratios measured in the same run:
//   1. one-shot analysis (what the scan does per short file) against reading
//      the same bytes from a warm cache;
//   2. tempo estimation per loop (load included) against `aubio tempo`, with
//      how many loops each got right;
//   3. peak and RMS (load included) against `sox FILE -n stat`, with the
//      largest difference between the two sets of values;
//   4. (`--only mix`) a first scan of a 4,000-file mix (80 % one-shots of
//      0.2-2 s, 20 % loops of 2-8 s, over 20 packs) on one thread and on
//      eight, each in a fresh process: the analysis alone and the real scan
//      worker into an empty library, with minor page faults (ru_minflt), the
//      system time's share of the CPU, the CPU of eight threads against one
//      and the speed-up.
// The external tools run as one process per file, so our side is timed the
// same way too: this executable re-runs itself with `--tempo FILE` or
// `--levels FILE`. Start-up is measured with a trivial run (a 50 ms silent
// file) and also subtracted. Single-threaded; run it on a quiet machine.
#include <fcntl.h>
#include <sys/resource.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/file_analysis.h"
#include "analysis/file_input.h"
#include "analysis/levels.h"
#include "analysis/loop.h"
#include "analysis/tempo.h"
#include "analysis/wav.h"
#include "drum_classifier/path.h"
#include "analysis/scratch.h"
#include "db/migrate.h"
#include "scan/analyse.h"
#include "scan/walk.h"
#include "scan/worker.h"
#include "startup/library.h"
#include "tempos/ladder_policy.h"
#include "support/catalogue_fixture.h"
#include "support/fake_platform.h"
#include "support/temp.h"
#include "support/wav_writer.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using tolvy::test::WavEncoding;
using tolvy::test::WavLayout;
using Clock = std::chrono::steady_clock;

// Rounds of each in-process measurement; the best round counts.
constexpr int kInProcessRounds = 7;
// Rounds of each one-process-per-file batch; the best round counts.
constexpr int kProcessRounds = 3;
// A tempo estimate within this many BPM of the generated tempo is right.
constexpr double kTempoTolerance = 1.0;
// Length of the silent file used to measure process start-up.
constexpr double kTrivialSeconds = 0.05;

// ---------------------------------------------------------------- corpus

struct Format {
  std::uint16_t channels;
  WavEncoding encoding;
  std::uint32_t rate;
};

// Every combination of mono/stereo, 16/24 bits and 44.1/48 kHz.
std::vector<Format> all_formats() {
  std::vector<Format> out;
  for (std::uint32_t rate : {44100u, 48000u}) {
    for (WavEncoding enc : {WavEncoding::Pcm16, WavEncoding::Pcm24}) {
      for (std::uint16_t ch : {1, 2}) out.push_back({ch, enc, rate});
    }
  }
  return out;
}

std::string format_label(const Format& f) {
  return std::string(f.channels == 1 ? "mono" : "stereo") + "-" +
         (f.encoding == WavEncoding::Pcm16 ? "16" : "24") + "-" + std::to_string(f.rate / 1000);
}

// A fixed-seed generator: the same corpus every run.
struct Noise {
  std::uint32_t state;
  float next() {
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(static_cast<double>(state >> 8) / 8388608.0 - 1.0);
  }
};

enum class Hit { Kick, Snare, ClosedHat, OpenHat, Clap, Tom, Fx };

// Adds one drum hit starting at frame `at` into a mono buffer.
void add_hit(std::vector<float>& buf, std::size_t at, Hit hit, std::uint32_t rate, float gain, Noise& noise) {
  const double sr = static_cast<double>(rate);
  double length = 0.2;
  switch (hit) {
    case Hit::Kick: length = 0.35; break;
    case Hit::Snare: length = 0.22; break;
    case Hit::ClosedHat: length = 0.06; break;
    case Hit::OpenHat: length = 0.3; break;
    case Hit::Clap: length = 0.18; break;
    case Hit::Tom: length = 0.4; break;
    case Hit::Fx: length = 1.6; break;
  }
  const auto n = static_cast<std::size_t>(length * sr);
  double phase = 0.0;
  float prev = 0.0f;
  for (std::size_t i = 0; i < n && at + i < buf.size(); ++i) {
    const double t = static_cast<double>(i) / sr;
    const double env = std::exp(-5.0 * t / length);
    const float white = noise.next();
    double v = 0.0;
    switch (hit) {
      case Hit::Kick:
        phase += 2.0 * M_PI * (45.0 + 110.0 * std::exp(-t * 30.0)) / sr;
        v = std::sin(phase) + 0.3 * white * std::exp(-t * 200.0);
        break;
      case Hit::Snare:
        phase += 2.0 * M_PI * 185.0 / sr;
        v = 0.45 * std::sin(phase) + 0.7 * white;
        break;
      case Hit::ClosedHat:
      case Hit::OpenHat:
        v = 0.8 * (white - prev);  // a first difference: mostly high frequencies
        break;
      case Hit::Clap:
        v = white * (t < 0.03 ? (std::fmod(t, 0.01) < 0.004 ? 1.0 : 0.3) : 0.8);
        break;
      case Hit::Tom:
        phase += 2.0 * M_PI * (95.0 + 40.0 * std::exp(-t * 12.0)) / sr;
        v = std::sin(phase) + 0.1 * white;
        break;
      case Hit::Fx:
        phase += 2.0 * M_PI * (200.0 + 1800.0 * t) / sr;  // a rising sweep with noise
        v = 0.5 * std::sin(phase) + 0.3 * white;
        break;
    }
    prev = white;
    buf[at + i] += static_cast<float>(gain * env * v);
  }
}

// Scales a mono buffer to a peak of `target` and spreads it over the
// channels; the second channel is a little quieter and later, so stereo files
// really differ between channels.
std::vector<float> to_channels(std::vector<float> mono, std::uint16_t channels, float target) {
  float peak = 0.0f;
  for (float v : mono) peak = std::max(peak, std::fabs(v));
  if (peak > 0.0f) {
    for (float& v : mono) v *= target / peak;
  }
  return tolvy::test::generate(mono.size(), channels, [&](std::size_t f, std::uint16_t ch) {
    if (ch == 0) return mono[f];
    return f >= 7 ? 0.8f * mono[f - 7] : 0.0f;
  });
}

struct OneShot {
  std::string path;
  std::string relative;  // to the corpus root, as the scan passes it on
};

struct LoopFile {
  std::string path;
  double bpm = 0;
};

struct Corpus {
  fs::path dir;
  std::vector<OneShot> oneshots;
  std::vector<LoopFile> loops;
  std::string trivial;  // 50 ms of silence, for the start-up runs
  std::uintmax_t oneshot_bytes = 0;
  std::uintmax_t loop_bytes = 0;
};

void make_oneshots(Corpus& c) {
  struct Kind {
    Hit hit;
    const char* folder;
    const char* name;
  };
  const Kind kinds[] = {
      {Hit::Kick, "Kicks", "Kick Punchy"},      {Hit::Snare, "Snares", "Snare Tight"},
      {Hit::ClosedHat, "Hats", "Closed Hat"},   {Hit::OpenHat, "Hats", "Open Hat"},
      {Hit::Clap, "Claps", "Clap Dry"},         {Hit::Tom, "Toms", "Tom Low"},
      {Hit::Fx, "FX", "Riser Texture"},         {Hit::Snare, "Foley", "Impact Layer"},
  };
  const double durations[] = {0.3, 0.45, 0.6, 0.8, 1.0, 1.25, 1.6, 2.0};
  const std::vector<Format> formats = all_formats();
  int index = 0;
  for (std::size_t k = 0; k < std::size(kinds); ++k) {
    for (std::size_t f = 0; f < formats.size(); ++f) {
      const Format& fmt = formats[f];
      const double seconds = durations[(k + f) % std::size(durations)];
      std::vector<float> mono(static_cast<std::size_t>(seconds * fmt.rate), 0.0f);
      Noise noise{static_cast<std::uint32_t>(0x9E3779B9u * (index + 1))};
      add_hit(mono, 0, kinds[k].hit, fmt.rate, 1.0f, noise);
      char name[96];
      std::snprintf(name, sizeof name, "%s/%s %02d %s.wav", kinds[k].folder, kinds[k].name, index + 1,
                    format_label(fmt).c_str());
      WavLayout layout;
      layout.encoding = fmt.encoding;
      layout.channels = fmt.channels;
      layout.sample_rate = fmt.rate;
      layout.samples = to_channels(std::move(mono), fmt.channels, 0.89f);
      const fs::path p = c.dir / (std::string("One Shots/") + name);
      c.oneshot_bytes += tolvy::test::write_wav(p, layout).size();
      c.oneshots.push_back({p.string(), std::string("One Shots/") + name});
      ++index;
    }
  }
}

// A drum pattern on a sixteenth-note grid: kick on 1 and 3 (and a push
// before 3 in odd bars), snare on 2 and 4, eighth-note hats, an open hat at
// the end of every second bar.
std::vector<float> drum_loop(double bpm, int bars, std::uint32_t rate, Noise& noise) {
  const double step = 60.0 / bpm / 4.0 * rate;  // frames per sixteenth
  const auto frames = static_cast<std::size_t>(std::llround(bars * 16 * step));
  std::vector<float> mono(frames, 0.0f);
  for (int bar = 0; bar < bars; ++bar) {
    for (int s = 0; s < 16; ++s) {
      const auto at = static_cast<std::size_t>(std::llround((bar * 16 + s) * step));
      if (s == 0 || s == 8 || (bar % 2 == 1 && s == 6)) add_hit(mono, at, Hit::Kick, rate, 1.0f, noise);
      if (s == 4 || s == 12) add_hit(mono, at, Hit::Snare, rate, 0.8f, noise);
      if (s % 2 == 0 && !(bar % 2 == 1 && s == 14)) {
        add_hit(mono, at, Hit::ClosedHat, rate, s % 4 == 0 ? 0.45f : 0.3f, noise);
      }
      if (bar % 2 == 1 && s == 14) add_hit(mono, at, Hit::OpenHat, rate, 0.4f, noise);
    }
  }
  return mono;
}

void make_loops(Corpus& c) {
  const double tempos[] = {84, 92, 100, 108, 116, 124, 128, 136, 144, 152, 160, 170, 174, 96, 120, 140};
  const std::vector<Format> formats = all_formats();
  for (std::size_t i = 0; i < std::size(tempos); ++i) {
    const Format& fmt = formats[i % formats.size()];
    const int bars = (i / formats.size()) % 2 == 0 ? 4 : 8;
    Noise noise{static_cast<std::uint32_t>(0x85EBCA6Bu * (i + 1))};
    WavLayout layout;
    layout.encoding = fmt.encoding;
    layout.channels = fmt.channels;
    layout.sample_rate = fmt.rate;
    layout.samples = to_channels(drum_loop(tempos[i], bars, fmt.rate, noise), fmt.channels, 0.9f);
    char name[96];
    // No tempo in the name: these files are for the estimation from audio.
    std::snprintf(name, sizeof name, "Loops/Drum Loop %02zu %d bars %s.wav", i + 1, bars, format_label(fmt).c_str());
    const fs::path p = c.dir / name;
    c.loop_bytes += tolvy::test::write_wav(p, layout).size();
    c.loops.push_back({p.string(), tempos[i]});
  }
}

void make_corpus(Corpus& c) {
  make_oneshots(c);
  make_loops(c);
  WavLayout quiet = tolvy::test::pcm16(
      tolvy::test::silence(static_cast<std::size_t>(kTrivialSeconds * 44100), 1));
  c.trivial = (c.dir / "trivial.wav").string();
  tolvy::test::write_wav(c.trivial, quiet);
}

// ---------------------------------------------------------------- our work

// What the scan does for one short file (its own analyse_file, with one
// scratch kept from file to file as a scan thread keeps it): read and decode
// block by block, levels, mini waveform, drum category, tempo from the name,
// and the loop test when neither gives an answer (it refuses every one-shot
// here).
std::uint64_t analyse_oneshot(const OneShot& f) {
  using namespace tolvy;
  static analysis::AnalysisScratch scratch;
  scan::FoundFile found;
  found.path = f.path;
  found.path_text = f.path;
  const std::string root = f.path.substr(0, f.path.size() - f.relative.size());
  const auto rec = scan::analyse_file(found, root, 1, 0, scratch);
  if (!rec) {
    std::fprintf(stderr, "analysis_bench: cannot analyse %s\n", f.path.c_str());
    std::exit(1);
  }
  // A checksum keeps the optimiser from dropping any of the work.
  return static_cast<std::uint64_t>(rec->rms_total * 1e6) + rec->peaks_mini[4] + rec->category.size() +
         (rec->bpm ? 1 : 0);
}

std::uint64_t read_floor(const OneShot& f) {
  auto bytes = tolvy::analysis::read_whole_file(f.path);
  if (!bytes) std::exit(1);
  return bytes->size() + (bytes->empty() ? 0 : (*bytes)[bytes->size() / 2]);
}

// One pass over the file and the estimation, as the scan and the tempo job do.
std::optional<double> tempo_of_file(const std::string& path) {
  using namespace tolvy::analysis;
  static AnalysisScratch scratch;
  auto stream = WavStream::open(path);
  if (!stream || stream->header().sample_rate == 0) return std::nullopt;
  auto facts = measure_wav(*stream, true, scratch);
  if (!facts) return std::nullopt;
  return wav_tempo(*stream, *facts, scratch);
}

std::optional<tolvy::analysis::AudioLevelValues> levels_of_file(const std::string& path) {
  auto levels = tolvy::analysis::read_audio_levels(path);
  if (!levels) return std::nullopt;
  return *levels;
}

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// ---------------------------------------------------------------- text

std::string ratio_text(double ours, double reference) {
  char buf[32];
  const double r = ours / reference;
  std::snprintf(buf, sizeof buf, r < 0.1 ? "%.3fx" : "%.2fx", r);
  return buf;
}

std::string ms(double seconds) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f ms", seconds * 1e3);
  return buf;
}

std::string s(double seconds) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f s", seconds);
  return buf;
}

// ---------------------------------------------------------------- processes

struct ProcessResult {
  std::string output;  // standard output and standard error together
  int status = -1;
};

// Runs argv[0] (looked up in PATH) with stdin from /dev/null and collects its
// output; the arguments are passed as they are, never through a shell.
ProcessResult run_process(const std::vector<std::string>& argv) {
  ProcessResult result;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return result;
  }
  char buf[4096];
  for (;;) {
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n > 0) {
      result.output.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

bool tool_available(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string_view rest(path);
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string dir(rest.substr(0, colon));
    if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return false;
}

// One side of a one-process-per-file comparison.
struct SideTimes {
  double batch = 0;                 // sum over the files of each file's fastest run
  double startup = 0;               // the same for the trivial run, once per file
  std::vector<std::string> output;  // one per file, from the last round
  bool ok = true;                   // every process exited with status 0
};

double run_timed(const std::vector<std::string>& cmd, SideTimes& side, std::string* output) {
  const auto t0 = Clock::now();
  ProcessResult p = run_process(cmd);
  const double t = seconds_since(t0);
  if (p.status != 0) side.ok = false;
  if (output != nullptr) *output = std::move(p.output);
  return t;
}

// Runs, file by file, our command, the peer's command and both trivial runs,
// `rounds` times; each file's fastest run counts, which keeps the noise of a
// busy machine (and of the peer's interpreter start) out of the sums.
std::pair<SideTimes, SideTimes> compare_processes(const std::vector<std::vector<std::string>>& ours,
                                                  const std::vector<std::vector<std::string>>& peer,
                                                  const std::vector<std::string>& our_trivial,
                                                  const std::vector<std::string>& peer_trivial, int rounds) {
  SideTimes a, b;
  const std::size_t n = ours.size();
  a.output.resize(n);
  b.output.resize(n);
  std::vector<double> best(4 * n, 1e300);
  for (int r = 0; r < rounds; ++r) {
    for (std::size_t i = 0; i < n; ++i) {
      best[4 * i] = std::min(best[4 * i], run_timed(ours[i], a, &a.output[i]));
      best[4 * i + 1] = std::min(best[4 * i + 1], run_timed(peer[i], b, &b.output[i]));
      best[4 * i + 2] = std::min(best[4 * i + 2], run_timed(our_trivial, a, nullptr));
      best[4 * i + 3] = std::min(best[4 * i + 3], run_timed(peer_trivial, b, nullptr));
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    a.batch += best[4 * i];
    b.batch += best[4 * i + 1];
    a.startup += best[4 * i + 2];
    b.startup += best[4 * i + 3];
  }
  return {a, b};
}

// The lines every peer comparison prints.
void print_process_comparison(const char* what, const char* peer_name, const SideTimes& ours,
                              const SideTimes& peer, std::size_t files, const char* aim) {
  const double n = static_cast<double>(files);
  std::printf("   one process per file, %zu files, each file's fastest of %d runs summed: ours %s, %s %s%s\n", files,
              kProcessRounds, s(ours.batch).c_str(), peer_name, s(peer.batch).c_str(),
              ours.ok && peer.ok ? "" : "  (a process failed)");
  std::printf("   start-up, a trivial run (%.0f ms silent file) once per file, measured the same way: ours %s, %s %s\n",
              kTrivialSeconds * 1e3, s(ours.startup).c_str(), peer_name, s(peer.startup).c_str());
  const double our_work = std::max(ours.batch - ours.startup, 1e-9);
  const double peer_work = std::max(peer.batch - peer.startup, 1e-9);
  std::printf("   %s / %s, one process per file, start-up included: %s%s\n", what, peer_name,
              ratio_text(ours.batch, peer.batch).c_str(), aim);
  std::printf("   %s / %s, start-up subtracted: %s   (ours %s, %s %s per file)\n", what, peer_name,
              ratio_text(our_work, peer_work).c_str(), ms(our_work / n).c_str(), peer_name,
              ms(peer_work / n).c_str());
}

std::vector<std::vector<std::string>> commands_for(const std::vector<std::string>& prefix,
                                                   const std::vector<std::string>& files) {
  std::vector<std::vector<std::string>> out;
  for (const std::string& f : files) {
    std::vector<std::string> cmd = prefix;
    cmd.push_back(f);
    out.push_back(std::move(cmd));
  }
  return out;
}

std::string self_path() {
  std::error_code ec;
  const fs::path p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string("analysis_bench") : p.string();
}

// The number after `label` in a tool's output, or none.
std::optional<double> number_after(const std::string& text, std::string_view label) {
  const std::size_t at = text.find(label);
  if (at == std::string::npos) return std::nullopt;
  const char* start = text.c_str() + at + label.size();
  char* end = nullptr;
  const double v = std::strtod(start, &end);
  if (end == start) return std::nullopt;
  return v;
}

// ---------------------------------------------------------------- report

volatile std::uint64_t g_sink = 0;
// --verbose: one line per file with both sides' answers.
bool g_verbose = false;

void bench_oneshots(const Corpus& c) {
  // Warm the page cache and the allocator before timing anything.
  for (const OneShot& f : c.oneshots) g_sink = g_sink + read_floor(f) + analyse_oneshot(f);
  double best_floor = 1e300;
  double best_analysis = 1e300;
  for (int r = 0; r < kInProcessRounds; ++r) {
    // Alternate the order so neither side always runs second.
    for (int side = 0; side < 2; ++side) {
      const bool floor_now = (side == 0) == (r % 2 == 0);
      std::uint64_t sum = 0;
      const auto t0 = Clock::now();
      for (const OneShot& f : c.oneshots) sum += floor_now ? read_floor(f) : analyse_oneshot(f);
      const double t = seconds_since(t0);
      g_sink = g_sink + sum;
      if (floor_now) {
        best_floor = std::min(best_floor, t);
      } else {
        best_analysis = std::min(best_analysis, t);
      }
    }
  }
  const double n = static_cast<double>(c.oneshots.size());
  std::printf("\n1. One-shots: %zu files, 0.3-2 s, %.1f KiB in all (in process, best of %d rounds)\n",
              c.oneshots.size(), static_cast<double>(c.oneshot_bytes) / 1024.0, kInProcessRounds);
  std::printf("   warm read floor (open + read whole file + close): %s per file\n", ms(best_floor / n).c_str());
  std::printf("   analysis (the scan's analyse_file: one pass, levels, 200-point peaks, drum category, name tempo, loop test): %s per file\n",
              ms(best_analysis / n).c_str());
  std::printf("   one-shot analysis / warm read floor: %s   (aim: within 2x)\n",
              ratio_text(best_analysis, best_floor).c_str());
}

struct TempoScore {
  int right = 0;
  int octave = 0;  // half or double the generated tempo
  int none = 0;
};

void score_tempo(TempoScore& sc, std::optional<double> est, double truth) {
  if (!est || *est <= 0.0) {
    ++sc.none;
  } else if (std::fabs(*est - truth) <= kTempoTolerance) {
    ++sc.right;
  } else if (std::fabs(*est - truth / 2) <= kTempoTolerance || std::fabs(*est - truth * 2) <= kTempoTolerance) {
    ++sc.octave;
  }
}

void bench_tempo(const Corpus& c, const std::string& self) {
  std::vector<std::string> files;
  for (const LoopFile& l : c.loops) files.push_back(l.path);

  // In process: load + mono mix + estimation.
  TempoScore ours;
  std::vector<std::optional<double>> our_estimates;
  for (const LoopFile& l : c.loops) our_estimates.push_back(tempo_of_file(l.path));  // also warms the cache
  double best_in_process = 1e300;
  for (int r = 0; r < kProcessRounds; ++r) {
    double sum = 0.0;
    const auto t0 = Clock::now();
    for (const LoopFile& l : c.loops) sum += tempo_of_file(l.path).value_or(0.0);
    best_in_process = std::min(best_in_process, seconds_since(t0));
    g_sink = g_sink + static_cast<std::uint64_t>(sum);
  }
  for (std::size_t i = 0; i < c.loops.size(); ++i) score_tempo(ours, our_estimates[i], c.loops[i].bpm);

  const double n = static_cast<double>(c.loops.size());
  std::printf("\n2. Tempo: %zu loops, 4 or 8 bars, 84-174 BPM, %.1f MiB in all\n", c.loops.size(),
              static_cast<double>(c.loop_bytes) / 1048576.0);
  std::printf("   in process: one pass + mono window + estimate_tempo: %s per loop (best of %d)\n",
              ms(best_in_process / n).c_str(), kProcessRounds);

  if (!tool_available("aubio")) {
    std::printf("   aubio not found: peer comparison skipped (right within %.0f BPM: ours %d/%zu)\n",
                kTempoTolerance, ours.right, c.loops.size());
    return;
  }

  const auto our_cmds = commands_for({self, "--tempo"}, files);
  const auto peer_cmds = commands_for({"aubio", "tempo"}, files);
  run_process({"aubio", "tempo", c.trivial});  // aubio's first start reads its Python modules from disk
  const auto [our_runs, peer_runs] =
      compare_processes(our_cmds, peer_cmds, {self, "--tempo", c.trivial}, {"aubio", "tempo", c.trivial}, kProcessRounds);

  TempoScore peer;
  for (std::size_t i = 0; i < c.loops.size(); ++i) {
    score_tempo(peer, number_after(peer_runs.output[i], ""), c.loops[i].bpm);
  }
  // The child's answers must be the in-process ones.
  int mismatched = 0;
  for (std::size_t i = 0; i < c.loops.size(); ++i) {
    const std::optional<double> child = number_after(our_runs.output[i], "");
    if (child.value_or(0.0) != our_estimates[i].value_or(0.0)) ++mismatched;
  }
  print_process_comparison("tempo estimation", "aubio tempo", our_runs, peer_runs, files.size(), "   (aim: below 1x)");
  std::printf("   (aubio's command line is a Python program: interpreter and module start-up are most of its time;\n"
              "    ours reads the whole file and looks at up to 30 s, aubio streams it through its beat tracker)\n");
  std::printf("   right within %.0f BPM: ours %d/%zu, aubio %d/%zu   (half or double: ours %d, aubio %d; "
              "no tempo: ours %d, aubio %d)\n",
              kTempoTolerance, ours.right, c.loops.size(), peer.right, c.loops.size(), ours.octave, peer.octave,
              ours.none, peer.none);
  if (g_verbose) {
    for (std::size_t i = 0; i < c.loops.size(); ++i) {
      std::string peer_text = peer_runs.output[i];
      while (!peer_text.empty() && peer_text.back() == '\n') peer_text.pop_back();
      std::printf("     %-55s %5.0f BPM: ours %-6s aubio %s\n", fs::path(c.loops[i].path).filename().c_str(),
                  c.loops[i].bpm, our_estimates[i] ? std::to_string(static_cast<int>(*our_estimates[i])).c_str() : "none",
                  peer_text.c_str());
    }
  }
  if (mismatched != 0) std::printf("   WARNING: %d child answers differ from the in-process ones\n", mismatched);
}

void bench_levels(const Corpus& c, const std::string& self) {
  std::vector<std::string> files;
  for (const OneShot& f : c.oneshots) files.push_back(f.path);
  for (const LoopFile& l : c.loops) files.push_back(l.path);

  std::vector<tolvy::analysis::AudioLevelValues> ours;
  for (const std::string& f : files) ours.push_back(levels_of_file(f).value_or(tolvy::analysis::AudioLevelValues{}));
  double best_in_process = 1e300;
  for (int r = 0; r < kProcessRounds; ++r) {
    double sum = 0.0;
    const auto t0 = Clock::now();
    for (const std::string& f : files) sum += levels_of_file(f).value_or(tolvy::analysis::AudioLevelValues{}).rms_total;
    best_in_process = std::min(best_in_process, seconds_since(t0));
    g_sink = g_sink + static_cast<std::uint64_t>(sum * 1e6);
  }
  const double n = static_cast<double>(files.size());
  std::printf("\n3. Peak and RMS: %zu files (the one-shots and the loops)\n", files.size());
  std::printf("   in process: levels read block by block: %s per file (best of %d)\n",
              ms(best_in_process / n).c_str(), kProcessRounds);

  if (!tool_available("sox")) {
    std::printf("   sox not found: peer comparison skipped\n");
    return;
  }
  const auto our_cmds = commands_for({self, "--levels"}, files);
  std::vector<std::vector<std::string>> peer_cmds;
  for (const std::string& f : files) peer_cmds.push_back({"sox", f, "-n", "stat"});
  const auto [our_runs, peer_runs] = compare_processes(our_cmds, peer_cmds, {self, "--levels", c.trivial},
                                                       {"sox", c.trivial, "-n", "stat"}, kProcessRounds);

  // sox prints six decimals: "Maximum amplitude" and "Minimum amplitude" are
  // the signed extremes, so the peak is the larger of max and -min.
  double worst_peak = 0.0;
  double worst_rms = 0.0;
  int unparsed = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string& out = peer_runs.output[i];
    const auto mx = number_after(out, "Maximum amplitude:");
    const auto mn = number_after(out, "Minimum amplitude:");
    const auto rms = number_after(out, "RMS     amplitude:");
    if (!mx || !mn || !rms) {
      ++unparsed;
      continue;
    }
    worst_peak = std::max(worst_peak, std::fabs(std::max(*mx, -*mn) - ours[i].peak_abs));
    worst_rms = std::max(worst_rms, std::fabs(*rms - ours[i].rms_total));
  }

  print_process_comparison("peak and RMS", "sox stat", our_runs, peer_runs, files.size(), "");
  std::printf("   (sox stat also works out deltas, a midline and a rough frequency; we decode to f32 first)\n");
  std::printf("   largest difference from sox (which prints 6 decimals): peak %.2e, RMS %.2e%s\n", worst_peak,
              worst_rms, unparsed ? "  (some sox outputs could not be read)" : "");
}

// The child modes: one file, one answer on standard output.
int child_mode(const std::string& mode, const std::string& path) {
  if (mode == "--tempo") {
    const std::optional<double> t = tempo_of_file(path);
    if (t) {
      std::printf("%.17g\n", *t);
    } else {
      std::printf("none\n");
    }
    return 0;
  }
  if (mode == "--levels") {
    const auto lv = levels_of_file(path);
    if (!lv) return 1;
    std::printf("%.17g %.17g\n", lv->peak_abs, lv->rms_total);
    return 0;
  }
  std::fprintf(stderr, "usage: analysis_bench [--tempo FILE | --levels FILE]\n");
  return 2;
}

}  // namespace

// ---------------------------------------------------------------- the 4,000-file mix

constexpr std::size_t kMixFiles = 4000;
constexpr std::size_t kMixPacks = 20;

// 80 % one-shots of 0.2-2 s, 20 % drum loops of about 2-8 s (whole bars),
// spread over 20 packs, in every format; a few loops carry their tempo in
// their names, the rest are left to the estimation from audio.
std::size_t make_mix(const fs::path& dir) {
  const std::vector<Format> formats = all_formats();
  const Hit hits[] = {Hit::Kick, Hit::Snare, Hit::ClosedHat, Hit::OpenHat, Hit::Clap, Hit::Tom, Hit::Fx};
  const char* hit_names[] = {"Kick", "Snare", "Closed Hat", "Open Hat", "Clap", "Tom", "Riser"};
  const double tempos[] = {84, 92, 100, 108, 116, 124, 128, 136, 144, 152, 160, 170, 174, 96, 120, 140};
  std::uint32_t lcg = 12345;
  auto uniform = [&] {
    lcg = lcg * 1664525u + 1013904223u;
    return static_cast<double>(lcg >> 8) / 16777216.0;
  };
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < kMixFiles; ++i) {
    const Format& fmt = formats[i % formats.size()];
    Noise noise{static_cast<std::uint32_t>(0x9E3779B9u * (i + 7))};
    WavLayout layout;
    layout.encoding = fmt.encoding;
    layout.channels = fmt.channels;
    layout.sample_rate = fmt.rate;
    char name[160];
    const std::size_t pack = i % kMixPacks;
    if (i % 5 != 4) {
      const double seconds = 0.2 + 1.8 * uniform();
      const std::size_t kind = (i / kMixPacks) % std::size(hits);
      std::vector<float> mono(static_cast<std::size_t>(seconds * fmt.rate), 0.0f);
      add_hit(mono, 0, hits[kind], fmt.rate, 1.0f, noise);
      layout.samples = to_channels(std::move(mono), fmt.channels, 0.89f);
      std::snprintf(name, sizeof name, "Pack %02zu/One Shots/%s %04zu.wav", pack, hit_names[kind], i);
    } else {
      const double bpm = tempos[(i / 5) % std::size(tempos)];
      const double seconds = 2.0 + 6.0 * uniform();
      const int bars = std::max(1, static_cast<int>(std::lround(seconds * bpm / 240.0)));
      layout.samples = to_channels(drum_loop(bpm, bars, fmt.rate, noise), fmt.channels, 0.9f);
      if (i % 15 == 4) {
        std::snprintf(name, sizeof name, "Pack %02zu/Loops/Groove %04zu %.0f BPM.wav", pack, i, bpm);
      } else {
        std::snprintf(name, sizeof name, "Pack %02zu/Loops/Groove %04zu.wav", pack, i);
      }
    }
    bytes += tolvy::test::write_wav(dir / name, layout).size();
  }
  return bytes;
}

struct Usage {
  double wall = 0, user = 0, sys = 0;
  long minflt = 0;
};

Usage usage_now() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  Usage r;
  r.wall = std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
  r.user = s(u.ru_utime);
  r.sys = s(u.ru_stime);
  r.minflt = u.ru_minflt;
  return r;
}

// The child: one measured run in a fresh process, printed as one line.
int mix_run(const fs::path& dir, std::size_t threads, const std::string& mode) {
  namespace an = tolvy::analysis;
  namespace sc = tolvy::scan;
  Usage before{};
  Usage after{};
  if (mode == "analysis") {
    const sc::WalkResult walk = sc::walk_area(dir.string(), {});
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> pool;
    before = usage_now();
    for (std::size_t t = 0; t < threads; ++t) {
      pool.emplace_back([&] {
        an::AnalysisScratch scratch;
        for (std::size_t i = next++; i < walk.files.size(); i = next++) {
          (void)sc::analyse_file(walk.files[i], dir.string(), 1, 0, scratch);
        }
      });
    }
    for (auto& th : pool) th.join();
    after = usage_now();
  } else {
    tolvy::test::TempDir lib;
    auto conn = tolvy::db::Connection::open((lib / "library.db").string());
    if (!conn.ok() || !tolvy::startup::apply_connection_pragmas(*conn).ok() ||
        !tolvy::startup::apply_performance_pragmas(*conn).ok() || !tolvy::db::migrate(*conn, tolvy::tempos::kLadderPolicy).ok()) {
      std::fprintf(stderr, "cannot open the library\n");
      return 1;
    }
    const std::int64_t folder = tolvy::test::insert_folder(*conn, dir.string());
    auto db = std::make_shared<tolvy::AppDb>(std::move(conn).value());
    tolvy::test::FakePlatform platform;
    tolvy::App app(platform);
    std::atomic<bool> cancel{false};
    sc::ScanHooks hooks;
    hooks.analysis_threads = threads;
    before = usage_now();
    auto result = sc::do_scan_inner(sc::ScanArea{folder, dir.string(), dir.string()}, app, *db, cancel, &hooks);
    after = usage_now();
    if (!result.ok()) {
      std::fprintf(stderr, "scan: %s\n", result.error().c_str());
      return 1;
    }
  }
  std::printf("%.6f %.6f %.6f %ld\n", after.wall - before.wall, after.user - before.user, after.sys - before.sys,
              after.minflt - before.minflt);
  return 0;
}

Usage spawn_mix_run(const std::string& self, const fs::path& dir, std::size_t threads, const char* mode) {
  const std::string cmd = "'" + self + "' --mix-run '" + dir.string() + "' " + std::to_string(threads) + " " + mode;
  Usage best{};
  // Best of three by wall time, each in a fresh process (so every buffer is
  // first touched as in a first scan after start-up).
  for (int round = 0; round < 3; ++round) {
    FILE* p = ::popen(cmd.c_str(), "r");
    Usage u{};
    if (p == nullptr || std::fscanf(p, "%lf %lf %lf %ld", &u.wall, &u.user, &u.sys, &u.minflt) != 4) {
      std::fprintf(stderr, "mix run failed: %s\n", cmd.c_str());
      std::exit(1);
    }
    ::pclose(p);
    if (round == 0 || u.wall < best.wall) best = u;
  }
  return best;
}

void bench_mix(const std::string& self, const fs::path& dir) {
  const auto t0 = Clock::now();
  const std::size_t bytes = make_mix(dir);
  (void)tolvy::scan::walk_area(dir.string(), {});
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) (void)tolvy::analysis::read_whole_file(e.path().string());  // into the page cache
  }
  std::printf("\n4. First scan of a %zu-file mix (%.1f MB, 80 %% one-shots 0.2-2 s, 20 %% loops 2-8 s, %zu packs;"
              " generated in %.1f s), best of 3 fresh processes each\n",
              kMixFiles, static_cast<double>(bytes) / 1e6, kMixPacks, seconds_since(t0));
  std::printf("   %-9s %7s %8s %8s %8s %6s %10s %9s %9s\n", "part", "threads", "wall s", "user s", "sys s", "sys %",
              "minflt", "flt/file", "speed-up");
  for (const char* mode : {"analysis", "scan"}) {
    Usage one{};
    for (const std::size_t threads : {std::size_t{1}, std::size_t{8}}) {
      const Usage u = spawn_mix_run(self, dir, threads, mode);
      if (threads == 1) one = u;
      const double cpu = u.user + u.sys;
      std::printf("   %-9s %7zu %8.2f %8.2f %8.2f %5.1f%% %10ld %9.2f %8.2fx", mode, threads, u.wall, u.user, u.sys,
                  100.0 * u.sys / cpu, u.minflt, static_cast<double>(u.minflt) / kMixFiles, one.wall / u.wall);
      if (threads != 1) std::printf("  CPU %.2fx one thread", cpu / (one.user + one.sys));
      std::printf("\n");
    }
  }
  std::printf("   targets: sys < 8 %% of CPU; analysis CPU on 8 threads <= 1.15x one thread; scan speed-up >= 5x\n");
}

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && (args[0] == "--tempo" || args[0] == "--levels")) return child_mode(args[0], args[1]);
  if (args.size() == 4 && args[0] == "--mix-run") return mix_run(args[1], std::stoul(args[2]), args[3]);
  std::optional<fs::path> keep;
  std::string only;  // "oneshots", "tempo", "levels" or "mix"; empty runs all four
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--verbose") {
      g_verbose = true;
    } else if (args[i] == "--only" && i + 1 < args.size()) {
      only = args[++i];
    } else if (args[i] == "--keep" && i + 1 < args.size()) {
      keep = fs::path(args[++i]);
    } else {
      std::fprintf(stderr,
                   "usage: analysis_bench [--verbose] [--keep DIR] [--only oneshots|tempo|levels|mix]\n"
                   "       analysis_bench --tempo FILE | --levels FILE\n");
      return 2;
    }
  }

  const auto t0 = Clock::now();
  std::optional<tolvy::test::TempDir> temp;
  Corpus corpus;
  if (keep) {
    corpus.dir = fs::absolute(*keep);
  } else {
    temp.emplace();
    corpus.dir = temp->path();
  }
  make_corpus(corpus);
  std::printf("Audio analysis benchmark: %zu one-shots and %zu loops generated in %s (%.1f s)\n",
              corpus.oneshots.size(), corpus.loops.size(), corpus.dir.c_str(), seconds_since(t0));
  std::printf("Formats: mono and stereo, 16 and 24 bits, 44.1 and 48 kHz. Files are in the page cache.\n");
  const std::string self = self_path();
  if (only.empty() || only == "oneshots") bench_oneshots(corpus);
  if (only.empty() || only == "tempo") bench_tempo(corpus, self);
  if (only.empty() || only == "levels") bench_levels(corpus, self);
  if (only.empty() || only == "mix") bench_mix(self, corpus.dir / "Mix");
  std::printf("\nTotal run time: %.1f s\n", seconds_since(t0));
  return 0;
}
