// libFuzzer target for the RIFF/WAVE reader, its header-only parse, both ACID
// readers and the level functions fed by a decoded file. Beyond "no crash,
// no sanitizer report" it checks that the in-memory and on-disk entry points
// agree and that levels and the mini waveform stay finite and in range.
#include <sys/mman.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "analysis/acid.h"
#include "analysis/levels.h"
#include "analysis/wav.h"
#include "support/whole_levels.h"

using namespace tolvy::analysis;
using tolvy::test::compute_audio_levels;
using tolvy::test::reduce_peaks;
using tolvy::test::mix_to_mono;

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

// The input as a file the path-based readers can open: an anonymous memory
// file reached through /proc, so no file is left behind.
struct MemoryFile {
  int fd = -1;
  std::string path;
  MemoryFile() {
    fd = memfd_create("wav-fuzz", MFD_CLOEXEC);
    check(fd >= 0, "memfd_create");
    path = "/proc/self/fd/" + std::to_string(fd);
  }
  void store(const std::uint8_t* data, std::size_t size) {
    check(ftruncate(fd, 0) == 0, "ftruncate");
    std::size_t done = 0;
    while (done < size) {
      ssize_t w = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
      check(w > 0, "pwrite");
      done += static_cast<std::size_t>(w);
    }
  }
};

bool same_acid(const AcidInfo& a, const AcidInfo& b) {
  return a.flags == b.flags && a.root_note == b.root_note && a.beats == b.beats &&
         a.meter_denominator == b.meter_denominator && a.meter_numerator == b.meter_numerator &&
         std::bit_cast<std::uint32_t>(a.tempo) == std::bit_cast<std::uint32_t>(b.tempo);
}

bool same_header(const WavHeader& a, const WavHeader& b) {
  return a.channels == b.channels && a.sample_rate == b.sample_rate && a.bits_per_sample == b.bits_per_sample &&
         a.sample_format == b.sample_format && a.container_bytes == b.container_bytes &&
         a.data_offset == b.data_offset && a.data_size == b.data_size;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static MemoryFile file;
  file.store(data, size);
  const std::span<const std::uint8_t> bytes(data, size);

  // Header: memory and file agree, text for text.
  auto header = parse_wav_header(bytes);
  auto file_header = read_wav_header(file.path);
  check(header.ok() == file_header.ok(), "header ok-ness differs between memory and file");
  if (header.ok()) {
    check(same_header(*header, *file_header), "header facts differ between memory and file");
    check(header->channels > 0 && header->container_bytes > 0, "accepted header without channels");
    check(header->sample_count() % header->channels == 0, "sample count not whole frames");
  } else {
    check(header.error() == file_header.error(), "header error text differs");
  }

  // Decode: a subset of the accepted headers, same text as the file loader.
  auto wav = decode_wav(bytes);
  auto loaded = load_wav(file.path);
  check(wav.ok() == loaded.ok(), "decode ok-ness differs between memory and file");
  if (!wav.ok()) {
    check(wav.error() == loaded.error(), "decode error text differs");
  } else {
    check(header.ok(), "decoded a file whose header was refused");
    check(wav->samples.size() == header->sample_count(), "sample count differs from the header");
    check(wav->frame_peaks.size() == wav->samples.size() / wav->channels, "frame peak count");
    if (wav->sample_format == SampleFormat::Int) {
      for (float s : wav->samples) check(s >= -1.0f && s < 1.0f + 1e-7f, "integer sample outside full scale");
    }
    for (float p : wav->frame_peaks) check(std::isfinite(p), "non-finite frame peak");
    const auto levels = compute_audio_levels(wav->samples);
    check(std::isfinite(levels.peak_abs) && std::isfinite(levels.rms_total), "non-finite levels");
    check(levels.rms_total <= levels.peak_abs * (1.0 + 1e-9), "rms above peak");
    const auto mini = reduce_peaks(wav->frame_peaks, kMiniPeakPoints);
    check(mini.size() == kMiniPeakPoints * 4, "mini waveform size");
    for (std::size_t i = 0; i < kMiniPeakPoints; ++i) {
      std::uint32_t w = 0;
      std::memcpy(&w, mini.data() + 4 * i, 4);
      const float v = std::bit_cast<float>(w);
      check(v >= 0.0f && v <= 1.0f, "mini waveform value outside 0..1");
    }
    const auto mono = mix_to_mono(wav->samples, wav->channels);
    check(mono.size() == wav->frame_peaks.size(), "mono length");
    check(wav->acid.has_value() == loaded->acid.has_value(), "acid presence differs");
  }

  // ACID: a body found in memory lies inside the input; when it is long
  // enough the file reader answers the same fields.
  auto body = find_acid_chunk(bytes);
  std::optional<AcidInfo> mem_acid;
  if (body) {
    check(body->data() >= data && body->data() + body->size() <= data + size, "acid body outside the input");
    mem_acid = parse_acid_body(*body);
  }
  auto file_acid = read_acid_chunk_from_file(file.path);
  if (mem_acid) check(file_acid && same_acid(*mem_acid, *file_acid), "file reader misses the acid chunk");
  if (file_acid && mem_acid) check(same_acid(*mem_acid, *file_acid), "acid fields differ");
  return 0;
}
