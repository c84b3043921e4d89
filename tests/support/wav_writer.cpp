/*
 * Builds a WAV file in memory from the inside out: samples and header fields become little-endian
 * bodies, riff_chunk wraps them, and riff_wave puts the file header in front. wav_bytes drives
 * this from a WavLayout, and write_wav stores the result. Size fields can be overridden without
 * changing the bytes that follow, which lets a test describe a file that contradicts itself. The
 * generators at the end supply interleaved float samples for the layout.
 */
#include "support/wav_writer.h"

#include <bit>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "support/temp.h"

namespace tolvy::test {

namespace {

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
constexpr std::uint16_t kExtensibleExtensionSize = 22;
// Follows the 4-byte format code in the extensible form, filling the 16-byte sub-format field.
constexpr unsigned char kGuidTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr double kClickSeconds = 0.01;

std::int64_t quantise(float x, std::uint16_t bits) {
  // NaN and infinities become silence; casting NaN to an integer would be undefined.
  if (!std::isfinite(x)) return 0;
  // For 16 bits the scale is 32768: 0.5 gives 16384, -1.0 gives -32768, and 1.0 would give 32768,
  // so it is clipped to 32767.
  const double scale = std::ldexp(1.0, bits - 1);
  double v = std::round(static_cast<double>(x) * scale);
  if (v < -scale) v = -scale;
  if (v > scale - 1) v = scale - 1;
  return static_cast<std::int64_t>(v);
}

}  // namespace

std::string le16(std::uint16_t v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}

std::string le32(std::uint32_t v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                     static_cast<char>((v >> 16) & 0xFF), static_cast<char>(v >> 24)};
}

std::string f32le(float v) { return le32(std::bit_cast<std::uint32_t>(v)); }

// Two bytes replace two, so the length and later offsets hold as long as the whole word lies
// inside the string.
void put16(std::string& bytes, std::size_t offset, std::uint16_t v) { bytes.replace(offset, 2, le16(v)); }
void put32(std::string& bytes, std::size_t offset, std::uint32_t v) { bytes.replace(offset, 4, le32(v)); }

std::string riff_chunk(std::string_view id, std::string_view body, std::optional<std::uint32_t> declared_size,
                       bool pad) {
  if (id.size() != 4) throw std::invalid_argument("a chunk id has four bytes");
  std::string out(id);
  // A declared size changes just this field: the body is still written in full, and the pad byte
  // below follows the body's real length.
  out += le32(declared_size.value_or(static_cast<std::uint32_t>(body.size())));
  out += body;
  if (pad && body.size() % 2 == 1) out.push_back('\0');
  return out;
}

std::string riff_chunk(const RawChunk& c) { return riff_chunk(c.id, c.body, c.declared_size, c.pad); }

std::string riff_wave(std::string_view chunks, std::optional<std::uint32_t> riff_size) {
  std::string out = "RIFF";
  // The size leaves out the first 8 bytes but counts the 4 of "WAVE". A 16-byte fmt chunk and an
  // empty data chunk take 24 + 8 bytes, so the field says 36 in a file of 44.
  out += le32(riff_size.value_or(static_cast<std::uint32_t>(4 + chunks.size())));
  out += "WAVE";
  out += chunks;
  return out;
}

std::uint16_t bits_of(WavEncoding e) {
  switch (e) {
    case WavEncoding::Pcm8: return 8;
    case WavEncoding::Pcm16: return 16;
    case WavEncoding::Pcm24: return 24;
    case WavEncoding::Pcm32: return 32;
    case WavEncoding::Float32: return 32;
  }
  return 16;
}

std::uint16_t container_of(const WavLayout& layout) {
  return layout.container_bytes ? layout.container_bytes : static_cast<std::uint16_t>(bits_of(layout.encoding) / 8);
}

std::string fmt_body(const WavLayout& layout) {
  const bool is_float = layout.encoding == WavEncoding::Float32;
  const std::uint16_t container = container_of(layout);
  const std::uint16_t block_align = static_cast<std::uint16_t>(container * layout.channels);
  const std::uint16_t bits = bits_of(layout.encoding);
  std::string out;
  out += le16(layout.form == FmtForm::Extensible ? kFormatExtensible : (is_float ? kFormatFloat : kFormatPcm));
  out += le16(layout.channels);
  out += le32(layout.sample_rate);
  // Bytes per second: 16-bit stereo at 44100 Hz has a block of 4 bytes and gives 176400.
  out += le32(static_cast<std::uint32_t>(block_align) * layout.sample_rate);
  out += le16(block_align);
  // The bits field names the container; the extensible form gives the valid bits apart.
  out += le16(layout.form == FmtForm::Extensible ? static_cast<std::uint16_t>(container * 8) : bits);
  if (layout.form == FmtForm::Ex) out += le16(0);
  if (layout.form == FmtForm::Extensible) {
    // Counts the bytes after this field: valid bits 2, channel mask 4, sub-format 16.
    out += le16(kExtensibleExtensionSize);
    // An unset value takes the encoding's bit count; a set one is written as it is, 0 included.
    out += le16(layout.valid_bits.value_or(bits));
    out += le32(0);  // channel mask
    out += le32(is_float ? kFormatFloat : kFormatPcm);
    out.append(reinterpret_cast<const char*>(kGuidTail), sizeof kGuidTail);
  }
  return out;
}

std::string acid_body(const AcidFields& a) {
  std::string out;
  out += le32(a.flags);
  out += le16(a.root_note);
  // Filler that puts the beats at offset 12 and the tempo at 20, for 24 bytes in all.
  out += std::string(6, '\0');
  out += le32(a.beats);
  out += le16(a.meter_denominator);
  out += le16(a.meter_numerator);
  out += f32le(a.tempo);
  out.resize(a.body_size, '\0');
  return out;
}

std::string encode_samples(const WavLayout& layout) {
  const std::uint16_t container = container_of(layout);
  const std::uint16_t bits = bits_of(layout.encoding);
  std::string out;
  out.reserve(layout.samples.size() * container);
  for (float x : layout.samples) {
    // Floats go out bit for bit, unclipped, with NaN and infinities kept; the container width
    // plays no part.
    if (layout.encoding == WavEncoding::Float32) {
      out += f32le(x);
      continue;
    }
    std::int64_t v = quantise(x, bits);
    if (layout.encoding == WavEncoding::Pcm8) v += 128;  // unsigned in the file
    // Valid bits sit in the high bytes of a wider container.
    const int shift = container * 8 - bits;
    // Multiplying moves the value up and keeps its sign. With Pcm24 in 4 bytes, 0.5 is 0x400000,
    // times 256 is 0x40000000, written as 00 00 00 40. Negative values come out in two's
    // complement.
    auto word = static_cast<std::uint64_t>(shift > 0 ? v * (std::int64_t{1} << shift) : v);
    for (std::uint16_t b = 0; b < container; ++b) out.push_back(static_cast<char>((word >> (8 * b)) & 0xFF));
  }
  return out;
}

std::string wav_bytes(const WavLayout& layout) {
  std::string chunks = riff_chunk("fmt ", fmt_body(layout));
  std::string acid = layout.acid ? riff_chunk("acid", acid_body(*layout.acid)) : std::string();
  if (!layout.acid_after_data) chunks += acid;
  for (const auto& c : layout.before_data) chunks += riff_chunk(c);
  const std::string data = layout.raw_data ? *layout.raw_data : encode_samples(layout);
  chunks += riff_chunk("data", data, layout.data_declared_size);
  if (layout.acid_after_data) chunks += acid;
  for (const auto& c : layout.after_data) chunks += riff_chunk(c);
  std::string out = riff_wave(chunks);
  // Cutting comes last, so the size fields still declare the full lengths, as in a file whose copy
  // broke off. A limit beyond the end changes nothing.
  if (layout.truncate_to && *layout.truncate_to < out.size()) out.resize(*layout.truncate_to);
  return out;
}

std::string write_wav(const std::filesystem::path& path, const WavLayout& layout) {
  std::string bytes = wav_bytes(layout);
  write_file(path, bytes);
  return bytes;
}

std::span<const std::uint8_t> as_bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Calls `fn` in file order, frame by frame and channel by channel, so a function that keeps state
// gives repeatable samples.
std::vector<float> generate(std::size_t frames, std::uint16_t channels,
                            const std::function<float(std::size_t, std::uint16_t)>& fn) {
  std::vector<float> out;
  out.reserve(frames * channels);
  for (std::size_t f = 0; f < frames; ++f)
    for (std::uint16_t c = 0; c < channels; ++c) out.push_back(fn(f, c));
  return out;
}

std::vector<float> silence(std::size_t frames, std::uint16_t channels) {
  return std::vector<float>(frames * channels, 0.0f);
}

std::vector<float> sine(double hz, double seconds, std::uint32_t rate, std::uint16_t channels, float amplitude) {
  const auto frames = static_cast<std::size_t>(std::llround(seconds * rate));
  return generate(frames, channels, [&](std::size_t f, std::uint16_t) {
    return static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(f) / rate));
  });
}

std::vector<float> clicks(double bpm, double seconds, std::uint32_t rate, std::uint16_t channels, float amplitude) {
  const auto frames = static_cast<std::size_t>(std::llround(seconds * rate));
  // Kept fractional and rounded anew at each click, so errors do not add up: at 128 bpm and 44100
  // Hz the period is 20671.875 frames, and the ninth click starts at 165375 exactly.
  const double period = 60.0 * rate / bpm;
  const auto click_len = static_cast<std::size_t>(kClickSeconds * rate);
  std::vector<float> mono(frames, 0.0f);
  std::uint32_t noise = 0x12345678u;  // fixed seed: the same file every run
  for (double start = 0.0; start < static_cast<double>(frames); start += period) {
    const auto s = static_cast<std::size_t>(std::llround(start));
    for (std::size_t i = 0; i < click_len && s + i < frames; ++i) {
      // Unsigned overflow wraps, giving the same sequence on any platform. The state runs on from
      // click to click, so the bursts differ.
      noise = noise * 1664525u + 1013904223u;
      // The top 24 bits divided by 2^23 lie in 0 to just under 2; taking 1 away centres them on
      // zero.
      const double white = static_cast<double>(noise >> 8) / 8388608.0 - 1.0;
      const double decay = std::exp(-6.0 * static_cast<double>(i) / static_cast<double>(click_len));
      mono[s + i] = static_cast<float>(amplitude * white * decay);
    }
  }
  // Copies the one mono signal to all channels.
  return generate(frames, channels, [&](std::size_t f, std::uint16_t) { return mono[f]; });
}

WavLayout pcm16(std::vector<float> samples, std::uint16_t channels, std::uint32_t rate) {
  WavLayout layout;
  layout.encoding = WavEncoding::Pcm16;
  layout.channels = channels;
  layout.sample_rate = rate;
  layout.samples = std::move(samples);
  return layout;
}

}  // namespace tolvy::test
