/*
 * Checks that an acid chunk is read alike from a WAV image in memory and from the same bytes on
 * disk. The chunk helpers build small RIFF images, `fixtures` pairs them with the tempo and flags
 * expected, and the parameterised test sends each image through both readers into one set of
 * assertions. The plain tests after it cover where the body starts, very short images, an image on
 * which the two readers differ, unreadable paths and the result of `load_wav`.
 */
#include "analysis/acid.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "analysis/wav.h"
#include "support/temp.h"
#include "support/wav_writer.h"

namespace tolvy::analysis {
namespace {

using test::AcidFields;
using test::as_bytes;
using test::riff_chunk;
using test::riff_wave;

std::string fmt_chunk() { return riff_chunk("fmt ", test::fmt_body(test::pcm16({}))); }
std::string data_chunk() { return riff_chunk("data", std::string(4, '\0')); }
std::string acid_chunk(const AcidFields& a) { return riff_chunk("acid", test::acid_body(a)); }

// Numerator 3 and denominator 4 differ so that a reader swapping the two meter fields fails.
const AcidFields kLoop{.flags = 0, .root_note = 57, .beats = 16, .meter_denominator = 4, .meter_numerator = 3,
                       .tempo = 128.0f};

struct Fixture {
  const char* name;
  std::string bytes;
  std::optional<float> tempo;  // none: no ACID information expected
  std::uint32_t flags = 0;
};
void PrintTo(const Fixture& row, std::ostream* os) { *os << row.name; }

std::vector<Fixture> fixtures() {
  AcidFields one_shot = kLoop;
  one_shot.flags = 1;
  AcidFields short_body = kLoop;
  // One byte under the 24 that a usable body needs.
  short_body.body_size = 23;
  AcidFields long_body = kLoop;
  long_body.body_size = 60;
  AcidFields second = kLoop;
  // A tempo other than 128 shows which of two chunks was read.
  second.tempo = 90.0f;
  // The offsets follow from a 12-byte RIFF header and 8-byte chunk headers. Without its pad byte
  // the 3-byte LIST ends at 12 + 8 + 3 = 23, while the walk resumes at 24 and reads a tag that
  // starts with "cid". The cut-short image keeps 12 + 8 + 20 = 40 bytes, four short of the 24-byte
  // minimum body.
  return {
      {"before_data", riff_wave(fmt_chunk() + acid_chunk(kLoop) + data_chunk()), 128.0f},
      {"after_data", riff_wave(fmt_chunk() + data_chunk() + acid_chunk(kLoop)), 128.0f},
      {"one_shot_flag", riff_wave(fmt_chunk() + acid_chunk(one_shot) + data_chunk()), 128.0f, 1},
      {"body_of_23_bytes_is_none", riff_wave(fmt_chunk() + acid_chunk(short_body) + data_chunk()), std::nullopt},
      {"long_body_reads_the_first_24", riff_wave(fmt_chunk() + acid_chunk(long_body)), 128.0f},
      {"odd_chunk_with_pad_byte_then_acid", riff_wave(riff_chunk("LIST", "abc") + acid_chunk(kLoop)), 128.0f},
      {"odd_chunk_without_pad_byte_is_walked_one_off",
       riff_wave(riff_chunk("LIST", "abc", {}, false) + acid_chunk(kLoop)), std::nullopt},
      {"only_the_first_acid_counts", riff_wave(acid_chunk(kLoop) + acid_chunk(second)), 128.0f},
      {"a_short_first_acid_hides_a_good_second",
       riff_wave(acid_chunk(short_body) + acid_chunk(second)), std::nullopt},
      {"upper_case_ACID_is_not_it", riff_wave(riff_chunk("ACID", test::acid_body(kLoop))), std::nullopt},
      {"only_riff_and_wave_tags", riff_wave(""), std::nullopt},
      {"not_riff", "RIFX" + riff_wave(acid_chunk(kLoop)).substr(4), std::nullopt},
      {"not_wave", riff_wave(acid_chunk(kLoop)).replace(8, 4, "AVI "), std::nullopt},
      {"chunk_running_past_the_end_first",
       riff_wave(riff_chunk("LIST", "abcd", 4000) + acid_chunk(kLoop)), std::nullopt},
      {"acid_body_cut_short_by_the_end", riff_wave(acid_chunk(kLoop)).substr(0, 12 + 8 + 20), std::nullopt},
      {"truncated_chunk_header", riff_wave("acid"), std::nullopt},
      {"empty", "", std::nullopt},
  };
}

// What load_wav keeps of the in-memory reader's answer.
std::optional<AcidInfo> from_memory(const std::string& bytes) {
  auto body = find_acid_chunk(as_bytes(bytes));
  if (!body) return std::nullopt;
  // A body that was found may still be refused here: the finder hands out 23 bytes as declared,
  // and the parser turns them into none.
  return parse_acid_body(*body);
}

class AcidReaders : public ::testing::TestWithParam<Fixture> {};

TEST_P(AcidReaders, MemoryAndFileReadersAgree) {
  const Fixture& f = GetParam();
  test::TempDir dir;
  test::write_file(dir / "a.wav", f.bytes);
  const std::optional<AcidInfo> readers[] = {from_memory(f.bytes), read_acid_chunk_from_file((dir / "a.wav").string())};
  for (const auto& info : readers) {
    ASSERT_EQ(info.has_value(), f.tempo.has_value());
    if (!info) continue;
    EXPECT_EQ(info->tempo, *f.tempo);
    EXPECT_EQ(info->flags, f.flags);
    EXPECT_EQ(info->root_note, 57);
    EXPECT_EQ(info->beats, 16u);
    EXPECT_EQ(info->meter_denominator, 4);
    EXPECT_EQ(info->meter_numerator, 3);
  }
}

// gtest accepts only letters, digits and underscores in these names and needs them unique, which
// binds the row names above.
INSTANTIATE_TEST_SUITE_P(Fixtures, AcidReaders, ::testing::ValuesIn(fixtures()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FindAcidChunk, ReturnsTheBodyWithItsDeclaredLength) {
  AcidFields a = kLoop;
  a.body_size = 23;
  const std::string bytes = riff_wave(riff_chunk("LIST", "x") + acid_chunk(a));
  auto body = find_acid_chunk(as_bytes(bytes));
  ASSERT_TRUE(body.has_value());
  EXPECT_EQ(body->size(), 23u);
  // 12 bytes of RIFF header, 10 of LIST (8 + 1 + a pad byte) and the 8-byte acid header put the
  // body at offset 30, pointing into `bytes` and not into a copy.
  EXPECT_EQ(body->data(), as_bytes(bytes).data() + 12 + 10 + 8);
}

TEST(FindAcidChunk, ImagesOf12To19BytesHaveNone) {
  // A first chunk header would end at byte 20, so these lengths hold at most the tag and three of
  // the four size bytes.
  for (std::size_t len = 12; len < 20; ++len) {
    std::string bytes = riff_wave("acid" + std::string(16, '\0')).substr(0, len);
    EXPECT_FALSE(find_acid_chunk(as_bytes(bytes)).has_value()) << len;
  }
}

TEST(AcidReaders, TheFileReaderStopsAt48BytesWhereMemoryNeedsTheWholeBody) {
  // Declared 100 bytes, only 50 present: the in-memory walk refuses a chunk
  // running past the end; the file reader reads no more than 48 bytes.
  const std::string bytes = riff_wave(riff_chunk("acid", test::acid_body(AcidFields{.tempo = 140.0f, .body_size = 50}), 100));
  EXPECT_FALSE(from_memory(bytes).has_value());
  test::TempDir dir;
  test::write_file(dir / "a.wav", bytes);
  auto info = read_acid_chunk_from_file((dir / "a.wav").string());
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->tempo, 140.0f);
}

TEST(AcidReaders, FileReaderFailuresAreNone) {
  test::TempDir dir;
  EXPECT_FALSE(read_acid_chunk_from_file((dir / "missing.wav").string()).has_value());
  EXPECT_FALSE(read_acid_chunk_from_file(dir.str()).has_value());
}

TEST(AcidReaders, LoadWavFindsTheChunkOnBothSidesOfTheData) {
  test::TempDir dir;
  for (bool after : {false, true}) {
    test::WavLayout layout = test::pcm16(test::sine(220, 0.01, 44100, 1));
    layout.acid = kLoop;
    layout.acid_after_data = after;
    // LIST with 3 bytes and smpl with 5 are odd lengths, so the walk has to reckon with pad bytes.
    layout.before_data.push_back({"LIST", "odd"});
    layout.after_data.push_back({"smpl", std::string(5, 's')});
    test::write_wav(dir / "l.wav", layout);
    auto wav = load_wav((dir / "l.wav").string());
    ASSERT_TRUE(wav.ok()) << wav.error();
    ASSERT_TRUE(wav->acid.has_value()) << after;
    EXPECT_EQ(wav->acid->tempo, 128.0f);
  }
}

}  // namespace
}  // namespace tolvy::analysis
