/*
 * Both readers require RIFF at byte 0 and WAVE at byte 8, then hop from chunk to chunk by declared
 * size until they meet a tag of "acid". The disk reader passes the bytes it fetched to
 * parse_acid_body, while find_acid_chunk returns the body undecoded. The memory reader rejects a
 * chunk that runs past the end; the disk reader notices only when a later read comes back short.
 */
#include "analysis/acid.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "analysis/file_input.h"

namespace tolvy::analysis {

namespace {

constexpr std::size_t kRiffHeaderSize = 12;
constexpr std::size_t kChunkHeaderSize = 8;

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
bool tag_is(const std::uint8_t* p, const char (&tag)[5]) { return std::memcmp(p, tag, 4) == 0; }

}  // namespace

std::optional<AcidInfo> parse_acid_body(std::span<const std::uint8_t> body) {
  if (body.size() < kAcidBodyMin) return std::nullopt;
  const std::uint8_t* p = body.data();
  AcidInfo info;
  info.flags = le32(p);
  info.root_note = le16(p + 4);
  info.beats = le32(p + 12);
  info.meter_denominator = le16(p + 16);
  info.meter_numerator = le16(p + 18);
  // The four bytes are reinterpreted, not converted: 0x42F00000 becomes 120.0. A stored NaN or
  // infinity passes through unchanged.
  info.tempo = std::bit_cast<float>(le32(p + 20));
  return info;
}

std::optional<std::span<const std::uint8_t>> find_acid_chunk(std::span<const std::uint8_t> bytes) {
  const std::uint64_t len = bytes.size();
  if (len < kRiffHeaderSize || !tag_is(bytes.data(), "RIFF")) return std::nullopt;
  if (len < 20 || !tag_is(bytes.data() + 8, "WAVE")) return std::nullopt;
  std::uint64_t pos = kRiffHeaderSize;
  while (pos + kChunkHeaderSize <= len) {
    const std::uint64_t size = le32(bytes.data() + pos + 4);
    const std::uint64_t body = pos + kChunkHeaderSize;
    // The sum is 64-bit, so even a declared size of 4294967295 cannot wrap and slip past this
    // check.
    if (body + size > len) return std::nullopt;
    if (tag_is(bytes.data() + pos, "acid")) return bytes.subspan(body, size);
    // Chunks start on even offsets: a 25-byte body at offset 20 puts the next header at 46, not
    // 45.
    pos = body + size + (size & 1);
  }
  return std::nullopt;
}

std::optional<AcidInfo> read_acid_chunk_from_file(const std::string& path) {
  auto file = InputFile::open(path);
  if (!file.ok()) return std::nullopt;
  auto read_exact = [&](std::uint64_t offset, std::uint8_t* dst, std::size_t n) {
    auto got = file->read_at(offset, dst, n);
    return got.ok() && got.value() == n;
  };

  std::array<std::uint8_t, kRiffHeaderSize> riff{};
  if (!read_exact(0, riff.data(), riff.size())) return std::nullopt;
  if (!tag_is(riff.data(), "RIFF") || !tag_is(riff.data() + 8, "WAVE")) return std::nullopt;

  std::uint64_t pos = kRiffHeaderSize;
  for (;;) {
    std::array<std::uint8_t, kChunkHeaderSize> header{};
    if (!read_exact(pos, header.data(), header.size())) return std::nullopt;
    const std::uint64_t size = le32(header.data() + 4);
    pos += kChunkHeaderSize;
    if (tag_is(header.data(), "acid")) {
      std::array<std::uint8_t, kAcidBodyReadMax> body{};
      // Capping the declared size keeps the read inside the 48-byte array; a size below 24 is read
      // as is and then turned down by parse_acid_body.
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size, kAcidBodyReadMax));
      if (!read_exact(pos, body.data(), n)) return std::nullopt;
      return parse_acid_body(std::span<const std::uint8_t>(body.data(), n));
    }
    pos += size + (size & 1);
  }
}

}  // namespace tolvy::analysis
