#include "analysis/wav.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>

#include "analysis/file_input.h"
#include "analysis/levels.h"

namespace tolvy::analysis {

namespace {

constexpr std::size_t kRiffHeaderSize = 12;
constexpr std::size_t kChunkHeaderSize = 8;
// fmt chunk forms: the plain 16-byte form, WAVEFORMATEX (18), and the
// extensible form (40 or more).
constexpr std::uint32_t kFmtPlainSize = 16;
constexpr std::uint32_t kFmtExSize = 18;
constexpr std::uint32_t kFmtExtensibleSize = 40;
constexpr std::uint16_t kExtensibleExtensionSize = 22;
constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
// The sub-format GUID of an extensible fmt chunk after its leading 32-bit
// format code: -0000-0010-8000-00AA00389B71.
constexpr std::array<std::uint8_t, 12> kSubFormatGuidTail = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                                             0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

constexpr const char* kUnexpectedEnd = "unexpected end of file";
constexpr const char* kShortData = "the data chunk is shorter than its declared length";

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
bool tag_is(const std::uint8_t* p, const char (&tag)[5]) { return std::memcmp(p, tag, 4) == 0; }

// Sequential reads over a buffer held in memory.
struct MemorySource {
  std::span<const std::uint8_t> bytes;
  std::uint64_t pos = 0;

  // False when fewer than n bytes remain.
  Result<bool> read(std::uint8_t* dst, std::size_t n) {
    if (pos > bytes.size() || bytes.size() - pos < n) return false;
    std::memcpy(dst, bytes.data() + pos, n);
    pos += n;
    return true;
  }
  void skip(std::uint64_t n) { pos += n; }
};

// Sequential reads over a file on disk; skipping is a seek, never a read.
// Small reads are served from one window read ahead, so walking a header
// costs one system call, not one per field.
struct FileSource {
  const InputFile& file;
  std::uint64_t pos = 0;
  std::array<std::uint8_t, 16384> window{};
  std::uint64_t window_at = 0;
  std::size_t window_len = 0;

  Result<bool> read(std::uint8_t* dst, std::size_t n) {
    TOLVY_ASSIGN(bool got, read_at(pos, dst, n));
    if (got) pos += n;
    return got;
  }
  void skip(std::uint64_t n) { pos += n; }

  // Exactly n bytes at `at`, or false when the file ends first.
  Result<bool> read_at(std::uint64_t at, std::uint8_t* dst, std::size_t n) {
    if (at >= window_at && at - window_at <= window_len && window_len - (at - window_at) >= n) {
      std::memcpy(dst, window.data() + (at - window_at), n);
      return true;
    }
    if (n > window.size()) {
      TOLVY_ASSIGN(std::size_t got, file.read_at(at, dst, n));
      return got == n;
    }
    TOLVY_ASSIGN(std::size_t got, file.read_at(at, window.data(), window.size()));
    window_at = at;
    window_len = got;
    if (got < n) return false;
    std::memcpy(dst, window.data(), n);
    return true;
  }
};

struct FmtFacts {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::uint16_t bits = 0;
  std::uint16_t container = 0;
  std::uint16_t block_align = 0;
  SampleFormat format = SampleFormat::Int;
};

bool supported_layout(SampleFormat format, std::uint16_t container, std::uint16_t bits) {
  if (format == SampleFormat::Float) return container == 4 && bits == 32;
  switch (container) {
    case 1: return bits == 8;
    case 2: return bits == 16;
    case 3: return bits == 24;
    case 4: return bits == 24 || bits == 32;
    default: return false;
  }
}

// Validates an fmt chunk body of `size` bytes; `body` holds its first
// min(size, 40) bytes.
Result<FmtFacts> parse_fmt(const std::uint8_t* body, std::uint32_t size) {
  if (size < kFmtPlainSize) return err("fmt chunk is too short (" + std::to_string(size) + " bytes)");
  const std::uint16_t tag = le16(body);
  FmtFacts f;
  f.channels = le16(body + 2);
  f.sample_rate = le32(body + 4);
  const std::uint32_t byte_rate = le32(body + 8);
  f.block_align = le16(body + 12);
  std::uint16_t bits = le16(body + 14);

  if (f.channels == 0) return err("the file contains zero channels");
  if (bits == 0) return err("bits per sample is zero");
  if (bits % 8 != 0) return err("bits per sample is not a multiple of 8: " + std::to_string(bits));
  if (static_cast<std::uint64_t>(byte_rate) !=
      static_cast<std::uint64_t>(f.block_align) * static_cast<std::uint64_t>(f.sample_rate)) {
    return err("byte rate " + std::to_string(byte_rate) + " is not block alignment x sample rate");
  }

  switch (tag) {
    case kFormatPcm:
      f.format = SampleFormat::Int;
      if (size == kFmtExSize || size == kFmtExtensibleSize) {
        // The extension size of a PCM WAVEFORMATEX is ignored; only the
        // narrower widths occur in these forms.
        if (bits != 8 && bits != 16 && bits != 24) {
          return err("bits per sample must be 8, 16 or 24 in a " + std::to_string(size) + "-byte PCM fmt chunk");
        }
      } else if (size != kFmtPlainSize) {
        return err("unexpected PCM fmt chunk size: " + std::to_string(size));
      }
      break;
    case kFormatFloat:
      f.format = SampleFormat::Float;
      if (size == kFmtExSize) {
        if (le16(body + 16) != 0) return err("unexpected fmt extension size for float samples");
      } else if (size != kFmtPlainSize) {
        return err("unexpected float fmt chunk size: " + std::to_string(size));
      }
      break;
    case kFormatExtensible: {
      if (size < kFmtExtensibleSize) return err("unexpected extensible fmt chunk size: " + std::to_string(size));
      const std::uint16_t ext = le16(body + 16);
      if (ext != kExtensibleExtensionSize) return err("unexpected fmt extension size: " + std::to_string(ext));
      const std::uint16_t valid = le16(body + 18);
      const std::uint32_t sub = le32(body + 24);
      if (std::memcmp(body + 28, kSubFormatGuidTail.data(), kSubFormatGuidTail.size()) != 0 ||
          (sub != kFormatPcm && sub != kFormatFloat)) {
        return err("unsupported sub-format");
      }
      f.format = sub == kFormatFloat ? SampleFormat::Float : SampleFormat::Int;
      // A non-zero valid-bits field is the sample width; whether it fits is
      // judged against the container below, not against the fmt field.
      if (valid != 0) {
        if (valid % 8 != 0) return err("valid bits per sample is not a multiple of 8: " + std::to_string(valid));
        bits = valid;
      }
      break;
    }
    default:
      return err("unsupported format tag: " + std::to_string(tag));
  }

  if (f.block_align % f.channels != 0) return err("block alignment is not a whole number of bytes per channel");
  f.container = static_cast<std::uint16_t>(f.block_align / f.channels);
  if (bits > static_cast<std::uint32_t>(f.container) * 8) return err("the sample width is larger than its container");
  if (!supported_layout(f.format, f.container, bits)) {
    return err("unsupported sample layout: " + std::to_string(bits) + (f.format == SampleFormat::Float ? "-bit float" : "-bit integer") +
               " in " + std::to_string(f.container) + "-byte containers");
  }
  f.bits = bits;
  return f;
}

// Walks the chunks up to the data chunk's header. Chunks of odd size are
// followed by one pad byte; the first fmt chunk counts.
template <class Source>
Result<WavHeader> parse_header(Source& src) {
  std::array<std::uint8_t, kRiffHeaderSize> riff{};
  TOLVY_ASSIGN(bool have_riff, src.read(riff.data(), riff.size()));
  if (!have_riff) return err(kUnexpectedEnd);
  if (!tag_is(riff.data(), "RIFF")) return err("no RIFF tag found");
  if (!tag_is(riff.data() + 8, "WAVE")) return err("no WAVE tag found");

  std::optional<FmtFacts> fmt;
  for (;;) {
    std::array<std::uint8_t, kChunkHeaderSize> header{};
    TOLVY_ASSIGN(bool have_header, src.read(header.data(), header.size()));
    if (!have_header) return err(fmt ? "no data chunk found" : "no fmt chunk found");
    const std::uint32_t size = le32(header.data() + 4);
    const std::uint64_t padded = static_cast<std::uint64_t>(size) + (size & 1u);

    if (tag_is(header.data(), "fmt ") && !fmt) {
      std::array<std::uint8_t, kFmtExtensibleSize> body{};
      const std::uint32_t n = std::min(size, kFmtExtensibleSize);
      TOLVY_ASSIGN(bool have_body, src.read(body.data(), n));
      if (!have_body) return err(kUnexpectedEnd);
      TOLVY_ASSIGN(fmt, parse_fmt(body.data(), size));
      src.skip(padded - n);
    } else if (tag_is(header.data(), "data")) {
      if (!fmt) return err("no fmt chunk found before the data chunk");
      if (size % fmt->block_align != 0) return err("the data chunk is not a whole number of frames");
      WavHeader h;
      h.channels = fmt->channels;
      h.sample_rate = fmt->sample_rate;
      h.bits_per_sample = fmt->bits;
      h.sample_format = fmt->format;
      h.container_bytes = fmt->container;
      h.data_offset = src.pos;
      h.data_size = size;
      return h;
    } else {
      src.skip(padded);
    }
  }
}

// The container width is a template argument so the common layouts get a
// loop with a fixed stride; supported_layout() allows exactly these pairs.
template <int kBits, std::size_t kContainer>
void decode_int(const std::uint8_t* p, std::size_t count, float* out) {
  constexpr float kScale = static_cast<float>(1ull << (kBits - 1));
  for (std::size_t i = 0; i < count; ++i, p += kContainer) {
    std::int32_t v = 0;
    if constexpr (kBits == 8) {
      v = static_cast<std::int32_t>(p[0]) - 128;  // unsigned in the file
    } else if constexpr (kBits == 16) {
      v = static_cast<std::int16_t>(le16(p));
    } else if constexpr (kBits == 24 && kContainer == 4) {
      // 24 valid bits fill the most significant bytes of the container.
      v = static_cast<std::int32_t>(le32(p)) >> 8;
    } else if constexpr (kBits == 24) {
      v = static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) << 8 | static_cast<std::uint32_t>(p[1]) << 16 |
                                    static_cast<std::uint32_t>(p[2]) << 24) >>
          8;
    } else {
      v = static_cast<std::int32_t>(le32(p));
    }
    out[i] = static_cast<float>(v) / kScale;
  }
}

// `count` samples of the data chunk's layout from `data` into `out`.
void decode_samples(const WavHeader& h, const std::uint8_t* data, std::size_t count, float* out) {
  if (h.sample_format == SampleFormat::Float) {
    for (std::size_t i = 0; i < count; ++i) out[i] = std::bit_cast<float>(le32(data + 4 * i));
    return;
  }
  switch (h.bits_per_sample) {
    case 8: decode_int<8, 1>(data, count, out); break;
    case 16: decode_int<16, 2>(data, count, out); break;
    case 24:
      if (h.container_bytes == 4) {
        decode_int<24, 4>(data, count, out);
      } else {
        decode_int<24, 3>(data, count, out);
      }
      break;
    default: decode_int<32, 4>(data, count, out); break;
  }
}

// One peak per frame of `count` samples: the frame's largest |x| from two
// channels up, the samples themselves (signs kept, a non-finite one as 0)
// below.
void peaks_of(const float* samples, std::size_t count, std::size_t channels, float* peaks) {
  if (channels >= 2) {
    frame_peaks_into(std::span<const float>(samples, count), channels, peaks);
    return;
  }
  for (std::size_t i = 0; i < count; ++i) peaks[i] = std::isfinite(samples[i]) ? samples[i] : 0.0f;
}

// Header facts, samples and ACID chunk of an image into `wav`; frame peaks
// come after.
Status decode_without_peaks(std::span<const std::uint8_t> bytes, DecodedWav& wav) {
  MemorySource src{bytes};
  TOLVY_ASSIGN(WavHeader h, parse_header(src));
  if (h.data_offset > bytes.size() || bytes.size() - h.data_offset < h.data_size) {
    return err(kShortData);
  }
  wav.sample_rate = h.sample_rate;
  wav.channels = h.channels;
  wav.bits_per_sample = h.bits_per_sample;
  wav.sample_format = h.sample_format;

  const std::size_t count = static_cast<std::size_t>(h.sample_count());
  wav.samples.resize(count);
  decode_samples(h, bytes.data() + h.data_offset, count, wav.samples.data());

  wav.acid.reset();
  if (auto body = find_acid_chunk(bytes)) wav.acid = parse_acid_body(*body);
  return {};
}

// The ACID chunk of a file of `len` bytes, found exactly as find_acid_chunk
// finds it in the file's image, reading only chunk headers and the body.
std::optional<AcidInfo> find_acid_in_file(FileSource& src, std::uint64_t len) {
  std::array<std::uint8_t, kRiffHeaderSize> riff{};
  auto exact = [&](std::uint64_t at, std::uint8_t* dst, std::size_t n) {
    auto got = src.read_at(at, dst, n);
    return got.ok() && got.value();
  };
  if (len < 20 || !exact(0, riff.data(), riff.size())) return std::nullopt;
  if (!tag_is(riff.data(), "RIFF") || !tag_is(riff.data() + 8, "WAVE")) return std::nullopt;
  std::uint64_t pos = kRiffHeaderSize;
  while (pos + kChunkHeaderSize <= len) {
    // Every chunk header that lies wholly in a hole of a sparse file reads
    // as an empty chunk of id 0: step over them all at once.
    if (const auto data = src.file.next_data(pos)) {
      if (*data == len) return std::nullopt;
      if (*data > pos) pos += (*data - pos) / kChunkHeaderSize * kChunkHeaderSize;
      if (pos + kChunkHeaderSize > len) return std::nullopt;
    }
    std::array<std::uint8_t, kChunkHeaderSize> header{};
    if (!exact(pos, header.data(), header.size())) return std::nullopt;
    const std::uint64_t size = le32(header.data() + 4);
    const std::uint64_t body = pos + kChunkHeaderSize;
    if (body + size > len) return std::nullopt;
    if (tag_is(header.data(), "acid")) {
      std::array<std::uint8_t, kAcidBodyReadMax> fields{};
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size, fields.size()));
      if (!exact(body, fields.data(), n)) return std::nullopt;
      return parse_acid_body(std::span<const std::uint8_t>(fields.data(), n));
    }
    pos = body + size + (size & 1);
  }
  return std::nullopt;
}

void add_frame_peaks(DecodedWav& wav) {
  if (wav.channels >= 2) {
    frame_peaks(wav.samples, wav.channels, wav.frame_peaks);
    return;
  }
  wav.frame_peaks.resize(wav.samples.size());
  peaks_of(wav.samples.data(), wav.samples.size(), 1, wav.frame_peaks.data());
}

// Runs a decode; running out of memory (or past what a vector can hold)
// becomes the too-large error instead of an exception.
template <class F>
Result<DecodedWav> within_memory(F&& decode) {
  try {
    return decode();
  } catch (const std::bad_alloc&) {
    return err(kTooLargeForMemory);
  } catch (const std::length_error&) {
    return err(kTooLargeForMemory);
  }
}

}  // namespace

Result<WavHeader> parse_wav_header(std::span<const std::uint8_t> bytes) {
  MemorySource src{bytes};
  return parse_header(src);
}

Result<WavHeader> read_wav_header(const std::string& path) {
  TOLVY_ASSIGN(InputFile file, InputFile::open(path));
  FileSource src{file};
  return parse_header(src);
}

Result<DecodedWav> decode_wav(std::span<const std::uint8_t> bytes) {
  return within_memory([&]() -> Result<DecodedWav> {
    DecodedWav wav;
    TOLVY_TRY(decode_without_peaks(bytes, wav));
    add_frame_peaks(wav);
    return wav;
  });
}

Result<WavStream> WavStream::open(const std::string& path) {
  TOLVY_ASSIGN(InputFile file, InputFile::open(path));
  TOLVY_ASSIGN(const std::uint64_t len, file.size());
  FileSource src{file};
  TOLVY_ASSIGN(WavHeader h, parse_header(src));
  if (h.data_offset > len || len - h.data_offset < h.data_size) return err(kShortData);
  std::optional<AcidInfo> acid = find_acid_in_file(src, len);
  WavStream stream(std::move(file), h);
  stream.acid_ = acid;
  return stream;
}

Status WavStream::read(std::uint64_t frame_limit, WavBlocks& blocks, const WavBlockVisitor& visit) const {
  const WavHeader& h = header_;
  if (h.channels == 0) return {};
  const std::uint64_t total = std::min(frame_limit, frames());
  const std::size_t channels = h.channels;
  const std::size_t block_frames = std::max<std::size_t>(1, kWavBlockSamples / channels);
  const std::size_t frame_bytes = channels * h.container_bytes;
  grow_to(blocks.bytes, block_frames * frame_bytes);
  grow_to(blocks.samples, block_frames * channels);
  grow_to(blocks.peaks, block_frames);
  for (std::uint64_t first = 0; first < total;) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(block_frames, total - first));
    TOLVY_ASSIGN(const std::size_t got,
                 file_.read_at(h.data_offset + first * frame_bytes, blocks.bytes.data(), n * frame_bytes));
    if (got != n * frame_bytes) return err(kShortData);
    const std::size_t count = n * channels;
    decode_samples(h, blocks.bytes.data(), count, blocks.samples.data());
    peaks_of(blocks.samples.data(), count, channels, blocks.peaks.data());
    visit(std::span<const float>(blocks.samples.data(), count), std::span<const float>(blocks.peaks.data(), n), first);
    first += n;
  }
  return {};
}

Result<DecodedWav> load_wav(const std::string& path) {
  return within_memory([&]() -> Result<DecodedWav> {
    TOLVY_ASSIGN(std::vector<std::uint8_t> bytes, read_whole_file(path));
    DecodedWav wav;
    TOLVY_TRY(decode_without_peaks(bytes, wav));
    // The file's bytes are no longer needed; free them before the peaks.
    std::vector<std::uint8_t>().swap(bytes);
    add_frame_peaks(wav);
    return wav;
  });
}

Status load_wav(const std::string& path, DecodedWav& out, std::vector<std::uint8_t>& bytes) {
  try {
    TOLVY_ASSIGN(InputFile file, InputFile::open(path));
    TOLVY_ASSIGN(const std::size_t got, file.read_all_into(bytes));
    TOLVY_TRY(decode_without_peaks(std::span<const std::uint8_t>(bytes.data(), got), out));
    add_frame_peaks(out);
    return {};
  } catch (const std::bad_alloc&) {
    return err(kTooLargeForMemory);
  } catch (const std::length_error&) {
    return err(kTooLargeForMemory);
  }
}

}  // namespace tolvy::analysis
