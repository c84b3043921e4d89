// Our RIFF/WAVE reader. It accepts integer PCM of 8, 16, 24 (in 3- or 4-byte
// containers) and 32 bits and 32-bit IEEE float, in the plain, WAVEFORMATEX
// and WAVE_FORMAT_EXTENSIBLE fmt forms, and refuses everything else with a
// short English description. `WavStream` reads a file's samples a block at a
// time, so what it holds does not grow with the file; `load_wav` decodes a
// whole file into normalised f32 samples with one peak per frame and the
// file's ACID chunk; the header parse reads only the header. Pure functions,
// safe to call from any thread; a stream and its blocks belong to one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analysis/acid.h"
#include "analysis/file_input.h"
#include "analysis/uninit.h"
#include "util/result.h"

namespace tolvy::analysis {

enum class SampleFormat { Int, Float };

// What the header says about the audio.
struct WavHeader {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  // The valid bits of an extensible fmt chunk when given, else the fmt field.
  std::uint16_t bits_per_sample = 0;
  SampleFormat sample_format = SampleFormat::Int;
  std::uint16_t container_bytes = 0;  // bytes holding one sample
  std::uint64_t data_offset = 0;      // first byte of the data chunk's body
  std::uint32_t data_size = 0;        // declared length of the data chunk
  // Samples of all channels together; always a multiple of `channels`.
  std::uint64_t sample_count() const { return container_bytes ? data_size / container_bytes : 0; }
};

struct DecodedWav {
  std::vector<float> samples;      // interleaved, normalised (full scale 1.0)
  std::vector<float> frame_peaks;  // one per frame, see frame_peaks()
  std::optional<AcidInfo> acid;    // an ACID chunk with a body of >= 24 bytes
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  std::uint16_t bits_per_sample = 0;
  SampleFormat sample_format = SampleFormat::Int;
};

// The buffers of one thread's block reads: the bytes of a block, its decoded
// samples and its frame peaks. They grow once to a block and are reused
// without being cleared.
struct WavBlocks {
  UninitVector<std::uint8_t> bytes;
  UninitVector<float> samples;
  UninitVector<float> peaks;
};

// Samples decoded per block (fewer when a frame does not fit whole).
inline constexpr std::size_t kWavBlockSamples = 32768;

// One block: interleaved samples of whole frames and one peak per frame
// (as DecodedWav::frame_peaks has them), starting at frame `first`.
using WavBlockVisitor =
    std::function<void(std::span<const float> samples, std::span<const float> peaks, std::uint64_t first)>;

// A WAV file opened for reading: the header and the ACID chunk are read at
// open, the samples only block by block when asked.
class WavStream {
 public:
  // Opens and checks the file as load_wav does, with the same errors (the
  // data chunk must lie wholly inside the file), without reading samples.
  static Result<WavStream> open(const std::string& path);

  const WavHeader& header() const { return header_; }
  const std::optional<AcidInfo>& acid() const { return acid_; }
  // Frames of the data chunk (0 without channels).
  std::uint64_t frames() const { return header_.channels ? header_.sample_count() / header_.channels : 0; }

  // Decodes frames [0, min(frame_limit, frames())) in order, handing each
  // block to `visit`; the reader's error when a block cannot be read (a file
  // that shrank since it was opened reads as a truncated data chunk).
  Status read(std::uint64_t frame_limit, WavBlocks& blocks, const WavBlockVisitor& visit) const;

 private:
  WavStream(InputFile file, WavHeader header) : file_(std::move(file)), header_(header) {}
  InputFile file_;
  WavHeader header_;
  std::optional<AcidInfo> acid_;
};

// The header of a RIFF/WAVE image up to the data chunk's header; the
// reader's description of the first fault otherwise.
Result<WavHeader> parse_wav_header(std::span<const std::uint8_t> bytes);

// The header of the file at `path`, read without touching the sample data;
// an OS error text when the file cannot be read.
Result<WavHeader> read_wav_header(const std::string& path);

// A RIFF/WAVE image decoded as `load_wav` does; fails as a whole when any
// sample cannot be read (a data chunk shorter than declared).
Result<DecodedWav> decode_wav(std::span<const std::uint8_t> bytes);

// The file at `path` read in one piece and decoded; an OS error text when it
// cannot be read, kTooLargeForMemory when it does not fit in memory. Holds
// the whole file: the scan and the jobs use WavStream instead.
Result<DecodedWav> load_wav(const std::string& path);

// load_wav into `out`, reusing its buffers and `bytes` (which holds the file's
// content afterwards and only ever grows): the same values and the same
// errors. On failure `out` holds nothing useful.
Status load_wav(const std::string& path, DecodedWav& out, std::vector<std::uint8_t>& bytes);

}  // namespace tolvy::analysis
