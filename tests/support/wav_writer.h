// WAV files for tests and benchmarks, built byte by byte: integer PCM of 8,
// 16, 24 (3- or 4-byte containers) and 32 bits or 32-bit float, in the plain,
// WAVEFORMATEX or extensible fmt form, any channel count and rate, an
// optional ACID chunk, extra chunks before and after the data, odd-sized
// chunks with or without their pad byte, and truncation. The low-level
// helpers (little-endian words, chunks, fmt and ACID bodies) are public so a
// test can assemble a deliberately broken header from bytes.
// Plain functions, safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tolvy::test {

enum class WavEncoding { Pcm8, Pcm16, Pcm24, Pcm32, Float32 };

// Plain: the 16-byte fmt chunk; Ex: 18 bytes with a zero extension size;
// Extensible: WAVE_FORMAT_EXTENSIBLE, 40 bytes.
enum class FmtForm { Plain, Ex, Extensible };

struct AcidFields {
  std::uint32_t flags = 0;  // bit 0: one-shot
  std::uint16_t root_note = 60;
  std::uint32_t beats = 8;
  std::uint16_t meter_denominator = 4;
  std::uint16_t meter_numerator = 4;
  float tempo = 120.0f;
  // Bytes of body written: fewer than 24 cut the fields short, more append zeros.
  std::size_t body_size = 24;
};

struct RawChunk {
  std::string id;                              // four bytes
  std::string body{};
  std::optional<std::uint32_t> declared_size{};  // the size field; default body.size()
  bool pad = true;                             // a pad byte after an odd-sized body
};

struct WavLayout {
  WavEncoding encoding = WavEncoding::Pcm16;
  FmtForm form = FmtForm::Plain;
  std::uint16_t channels = 1;
  std::uint32_t sample_rate = 44100;
  // Bytes per sample in the file; 0 picks the natural width. 4 with Pcm24
  // stores 24 valid bits in the high bytes of 4-byte containers.
  std::uint16_t container_bytes = 0;
  // The extensible valid-bits field; 0 writes the encoding's bit count.
  std::optional<std::uint16_t> valid_bits;
  std::vector<float> samples;           // interleaved, full scale 1.0; integers are clipped
  std::optional<std::string> raw_data;  // the data body exactly, instead of `samples`
  std::optional<std::uint32_t> data_declared_size;
  std::optional<AcidFields> acid;
  bool acid_after_data = false;
  std::vector<RawChunk> before_data;  // between fmt (and a leading ACID chunk) and data
  std::vector<RawChunk> after_data;   // after data (and a trailing ACID chunk)
  std::optional<std::size_t> truncate_to;  // cut the file to this many bytes
};

// Little-endian words and their in-place forms.
std::string le16(std::uint16_t v);
std::string le32(std::uint32_t v);
std::string f32le(float v);
void put16(std::string& bytes, std::size_t offset, std::uint16_t v);
void put32(std::string& bytes, std::size_t offset, std::uint32_t v);

// One chunk: id, size field, body, and a pad byte after an odd body when asked.
std::string riff_chunk(std::string_view id, std::string_view body, std::optional<std::uint32_t> declared_size = {},
                       bool pad = true);
std::string riff_chunk(const RawChunk& c);
// "RIFF", the size (default: everything after it), "WAVE", then `chunks`.
std::string riff_wave(std::string_view chunks, std::optional<std::uint32_t> riff_size = {});

std::uint16_t bits_of(WavEncoding e);
std::uint16_t container_of(const WavLayout& layout);
std::string fmt_body(const WavLayout& layout);
std::string acid_body(const AcidFields& acid);
std::string encode_samples(const WavLayout& layout);

// The whole file.
std::string wav_bytes(const WavLayout& layout);
// Writes the file (creating parent folders) and returns its bytes.
std::string write_wav(const std::filesystem::path& path, const WavLayout& layout);

// The bytes as a span, for the readers under test.
std::span<const std::uint8_t> as_bytes(const std::string& s);

// Sample content, interleaved.
std::vector<float> generate(std::size_t frames, std::uint16_t channels,
                            const std::function<float(std::size_t frame, std::uint16_t channel)>& fn);
std::vector<float> silence(std::size_t frames, std::uint16_t channels);
std::vector<float> sine(double hz, double seconds, std::uint32_t rate, std::uint16_t channels, float amplitude = 0.5f);
// Short decaying noise bursts, one per beat at `bpm`, starting at frame 0.
std::vector<float> clicks(double bpm, double seconds, std::uint32_t rate, std::uint16_t channels,
                          float amplitude = 0.9f);

// A 16-bit PCM layout around the samples (the common case of scan tests).
WavLayout pcm16(std::vector<float> samples, std::uint16_t channels = 1, std::uint32_t rate = 44100);

}  // namespace tolvy::test
