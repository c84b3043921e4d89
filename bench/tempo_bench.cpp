// Our tempo estimation against libaubio's tempo tracker, both in this
// process and warm, on the same generated loops of known tempo (drum loops
// of kick, snare and hats with noise, and click trains; 2 and 4 bars; mono
// mixes of mono and stereo files at 44.1 and 48 kHz). Prints the time per
// loop of each (fastest of several runs), their ratio, and how many loops
// each gets right within 1 BPM. Times are this thread's CPU time, so that
// other work on a busy machine disturbs them less than wall time.
// Usage: tempo_bench [--verbose]
#include <aubio/aubio.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "analysis/tempo.h"
#include "support/sample_mix.h"
#include "support/wav_writer.h"

namespace {

using namespace tolvy;

constexpr int kRuns = 5;
constexpr unsigned kAubioWindow = 1024;
constexpr unsigned kAubioHop = 512;

struct Loop {
  std::string name;
  double bpm;
  std::uint32_t rate;
  std::vector<float> mono;
  double duration() const { return static_cast<double>(mono.size()) / rate; }
};

std::vector<Loop> corpus() {
  const double tempos[] = {72, 84, 90, 96, 100, 108, 115, 120, 124, 128, 135, 140, 150, 160, 170, 175};
  std::vector<Loop> out;
  std::uint32_t seed = 11;
  for (const double bpm : tempos) {
    for (const int bars : {2, 4}) {
      const std::uint32_t rate = (static_cast<int>(bpm) + bars) % 3 == 0 ? 48000 : 44100;
      const double seconds = bars * 4 * 60.0 / bpm;
      Loop drums{"drums " + std::to_string(static_cast<int>(bpm)) + " x" + std::to_string(bars), bpm, rate,
                 test::drum_loop(bpm, seconds, rate, ++seed)};
      out.push_back(std::move(drums));
    }
    const std::uint32_t rate = 44100;
    out.push_back({"clicks " + std::to_string(static_cast<int>(bpm)), bpm, rate, test::clicks(bpm, 16 * 60.0 / bpm, rate, 1)});
  }
  return out;
}

double aubio_bpm(const Loop& loop) {
  aubio_tempo_t* t = new_aubio_tempo("default", kAubioWindow, kAubioHop, loop.rate);
  fvec_t* in = new_fvec(kAubioHop);
  fvec_t* out = new_fvec(2);
  for (std::size_t pos = 0; pos + kAubioHop <= loop.mono.size(); pos += kAubioHop) {
    std::memcpy(in->data, loop.mono.data() + pos, kAubioHop * sizeof(float));
    aubio_tempo_do(t, in, out);
  }
  const double bpm = aubio_tempo_get_bpm(t);
  del_fvec(out);
  del_fvec(in);
  del_aubio_tempo(t);
  return bpm;
}

double thread_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

template <class F>
double fastest(F&& f) {
  double best = 1e300;
  for (int i = 0; i < kRuns; ++i) {
    const double t0 = thread_cpu_seconds();
    f();
    best = std::min(best, thread_cpu_seconds() - t0);
  }
  return best;
}

bool right(std::optional<double> est, double truth) { return est && std::fabs(*est - truth) < 1.0; }
// Within 2 % of the tempo: the right beat, whatever the rounding.
bool near(std::optional<double> est, double truth) { return est && std::fabs(*est / truth - 1.0) < 0.02; }
// Within 2 % of half or double the tempo.
bool octave_off(std::optional<double> est, double truth) { return near(est, 2 * truth) || near(est, truth / 2); }

}  // namespace

int main(int argc, char** argv) {
  const bool verbose = argc > 1 && std::string(argv[1]) == "--verbose";
  const std::vector<Loop> loops = corpus();
  analysis::TempoScratch scratch;
  double ours_total = 0;
  double aubio_total = 0;
  int ours_right = 0;
  int aubio_right = 0;
  int ours_near = 0;
  int aubio_near = 0;
  int ours_octave = 0;
  int aubio_octave = 0;
  double slowest_ratio = 0;
  for (const Loop& loop : loops) {
    std::optional<double> ours = analysis::estimate_tempo(loop.mono, loop.rate, loop.duration(), scratch);
    double theirs = aubio_bpm(loop);  // both warm before timing
    const double t_ours =
        fastest([&] { ours = analysis::estimate_tempo(loop.mono, loop.rate, loop.duration(), scratch); });
    const double t_aubio = fastest([&] { theirs = aubio_bpm(loop); });
    ours_total += t_ours;
    aubio_total += t_aubio;
    slowest_ratio = std::max(slowest_ratio, t_ours / t_aubio);
    ours_right += right(ours, loop.bpm) ? 1 : 0;
    aubio_right += right(theirs, loop.bpm) ? 1 : 0;
    ours_near += near(ours, loop.bpm) ? 1 : 0;
    aubio_near += near(theirs, loop.bpm) ? 1 : 0;
    ours_octave += octave_off(ours, loop.bpm) ? 1 : 0;
    aubio_octave += octave_off(theirs, loop.bpm) ? 1 : 0;
    if (verbose) {
      std::printf("%-16s %5.0f Hz %6.2f s  ours %-6s %7.3f ms   aubio %7.2f %7.3f ms\n", loop.name.c_str(),
                  static_cast<double>(loop.rate), loop.duration(),
                  ours ? std::to_string(static_cast<int>(*ours)).c_str() : "-", t_ours * 1e3, theirs, t_aubio * 1e3);
    }
  }
  const double n = static_cast<double>(loops.size());
  std::printf("%zu loops of known tempo, in process, warm, fastest of %d runs each (thread CPU time)\n", loops.size(),
              kRuns);
  std::printf("per loop: ours %.3f ms, libaubio %.3f ms; ours / libaubio %.2fx (slowest loop %.2fx)\n",
              ours_total / n * 1e3, aubio_total / n * 1e3, ours_total / aubio_total, slowest_ratio);
  std::printf("right within 1 BPM: ours %d of %zu, libaubio %d of %zu\n", ours_right, loops.size(), aubio_right,
              loops.size());
  std::printf("within 2 %%: ours %d, libaubio %d; half or double the tempo: ours %d, libaubio %d\n", ours_near,
              aubio_near, ours_octave, aubio_octave);
  return 0;
}
