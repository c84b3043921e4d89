// A WAV file far larger than any sample is analysed in bounded memory: the
// scan's analysis of a 128 MiB data chunk (a sparse file: silence) raises the
// process's peak resident memory by a few megabytes, not by the file's size
// several times over, and still stores the file's facts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "analysis/file_analysis.h"
#include "scan/analyse.h"
#include "support/temp.h"
#include "support/wav_writer.h"

namespace tolvy::scan {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kDataBytes = 128u << 20;
// Growth of the peak resident set allowed for analysing it.
constexpr long kAllowedGrowthKiB = 48 * 1024;

// A field of /proc/self/status in KiB, or -1.
long status_kib(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

// Resets the peak resident set to the current one; false where not allowed.
bool reset_peak() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  out.flush();
  return static_cast<bool>(out);
}

// A 16-bit stereo header declaring kDataBytes of samples, the rest a hole.
fs::path sparse_wav(const test::TempDir& dir) {
  test::WavLayout layout = test::pcm16({}, 2, 44100);
  layout.data_declared_size = kDataBytes;
  const fs::path path = dir / "Field recordings/long take.wav";
  const std::string header = test::write_wav(path, layout);
  fs::resize_file(path, header.size() + kDataBytes);
  return path;
}

TEST(LargeFile, TheScanAnalysesAHugeFileInBoundedMemory) {
  test::TempDir dir;
  const fs::path path = sparse_wav(dir);
  if (!reset_peak()) GTEST_SKIP() << "the peak resident set cannot be reset here";
  const long before = status_kib("VmRSS");

  FoundFile f;
  f.path = path.string();
  f.path_text = f.path;
  f.size = fs::file_size(path);
  analysis::AnalysisScratch scratch;
  const auto rec = analyse_file(f, dir.str(), 1, 1, scratch);
  const auto levels = analysis::read_audio_levels(f.path);

  const long growth = status_kib("VmHWM") - before;
  EXPECT_LT(growth, kAllowedGrowthKiB) << "peak resident set grew by " << growth << " KiB";
  ASSERT_TRUE(rec.has_value()) << "the file was passed over";
  EXPECT_EQ(rec->duration, static_cast<double>(kDataBytes / 4) / 44100.0);
  EXPECT_EQ(rec->channels, 2);
  EXPECT_EQ(rec->peak_abs, 0.0);
  EXPECT_EQ(rec->peaks_mini, std::vector<std::uint8_t>(800, 0));
  ASSERT_TRUE(levels.ok()) << levels.error();
  EXPECT_EQ(levels->rms_total, 0.0);
}

TEST(LargeFile, TerabytesOfHoleAfterTheDataAreSteppedOverNotWalked) {
  // The chunk walk that looks for an ACID chunk meets only empty chunks of
  // id 0 in a hole; it must not read them eight bytes at a time.
  test::TempDir dir;
  const fs::path path = dir / "tail.wav";
  test::write_wav(path, test::pcm16({0.5f, -0.5f}));
  std::error_code ec;
  fs::resize_file(path, std::uintmax_t{8} << 40, ec);
  if (ec) GTEST_SKIP() << "the file system refuses sparse files this large";
  FoundFile f;
  f.path = path.string();
  f.path_text = f.path;
  f.size = fs::file_size(path);
  analysis::AnalysisScratch scratch;
  const auto rec = analyse_file(f, dir.str(), 1, 1, scratch);
  ASSERT_TRUE(rec.has_value());
  EXPECT_EQ(rec->peak_abs, 0.5);
}

}  // namespace
}  // namespace tolvy::scan
