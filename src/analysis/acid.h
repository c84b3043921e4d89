// The ACID chunk of a WAV file: the loop facts some sample editors store
// beside the audio (one-shot flag, tempo, meter). Two readers walk the RIFF
// chunk list on their own, independent of the WAV reader: one over a file
// held in memory, one seeking through a file on disk without reading sample
// data. Neither ever fails: any damage means "no ACID chunk". Pure functions,
// safe to call from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tolvy::analysis {

// Bytes of a chunk body that carry the fields below; a shorter body counts
// as no ACID chunk.
inline constexpr std::size_t kAcidBodyMin = 24;
// The most of an ACID body the file reader ever reads.
inline constexpr std::size_t kAcidBodyReadMax = 48;
// Bit 0 of `flags`: the file is a one-shot, not a loop.
inline constexpr std::uint32_t kAcidOneShot = 1;

struct AcidInfo {
  std::uint32_t flags = 0;
  std::uint16_t root_note = 0;
  std::uint32_t beats = 0;
  std::uint16_t meter_denominator = 0;
  std::uint16_t meter_numerator = 0;
  float tempo = 0;  // beats per minute, as stored
};

// The fields of an ACID body (little-endian, at offsets 0, 4, 12, 16, 18,
// 20); none when the body is shorter than kAcidBodyMin bytes.
std::optional<AcidInfo> parse_acid_body(std::span<const std::uint8_t> body);

// The body of the first "acid" chunk of a RIFF/WAVE image, as a view into
// `bytes` with its declared length; none when the image is not RIFF/WAVE, a
// chunk runs past the end before one is found, or there is none.
std::optional<std::span<const std::uint8_t>> find_acid_chunk(std::span<const std::uint8_t> bytes);

// The ACID fields of the file at `path`, reading only the RIFF header, the
// chunk headers and at most kAcidBodyReadMax body bytes; none on any failure.
std::optional<AcidInfo> read_acid_chunk_from_file(const std::string& path);

}  // namespace tolvy::analysis
