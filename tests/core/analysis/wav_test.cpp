/*
 * Checks the WAV reader on files built byte by byte, from header parsing to decoded samples, frame
 * peaks and load errors. Small builders put chunk strings together, and tables of such files drive
 * the parameterised tests. Each accepted or rejected header goes through the memory parse, the
 * header-only file read and the full load, which must agree on the facts or on the exact error
 * text. Scaling rows are decoded from memory only. The remaining tests take their files from the
 * support writer's layouts and cover the acid chunk, truncation, non-finite samples and paths that
 * cannot be loaded.
 */
#include "analysis/wav.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "analysis/file_input.h"
#include "support/temp.h"
#include "support/wav_writer.h"

namespace tolvy::analysis {
namespace {

using test::as_bytes;
using test::le16;
using test::le32;
using test::riff_chunk;
using test::riff_wave;

// An fmt body from its fields; `extra` follows the 16 plain bytes.
std::string fmt(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t block_align,
                std::uint16_t bits, const std::string& extra = "", std::optional<std::uint32_t> byte_rate = {}) {
  // The fields add up to the 16 plain bytes. Unless given, the byte rate is block_align x rate (4
  // x 44100 = 176400), so rows about something else pass the byte rate check.
  return le16(tag) + le16(channels) + le32(rate) + le32(byte_rate.value_or(block_align * rate)) +
         le16(block_align) + le16(bits) + extra;
}

// The explicit length is needed because the bytes contain zeros: taken as a C string, the literal
// would end at its first byte and give an empty tail.
const std::string kGuidTail("\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 12);

// The 24 bytes after the plain fmt fields of an extensible chunk.
std::string extensible(std::uint16_t valid_bits, std::uint32_t sub_format, std::uint16_t ext_size = 22,
                       const std::string& guid_tail = kGuidTail) {
  // The parts are 2 + 2 + 4 + 4 + 12 = 24 bytes, which makes a 40-byte fmt body. ext_size counts
  // the bytes after itself, hence 22. The zero le32 is the speaker mask, and sub_format with
  // guid_tail forms the 16-byte GUID.
  return le16(ext_size) + le16(valid_bits) + le32(0) + le32(sub_format) + guid_tail;
}

// The samples are all zero bytes, since the header tables check counts and formats, not values.
std::string data(std::size_t bytes) { return riff_chunk("data", std::string(bytes, '\0')); }

// A file of fmt chunk + data chunk of `data_bytes` zero bytes.
std::string wav_of(const std::string& fmt_body, std::size_t data_bytes = 8) {
  return riff_wave(riff_chunk("fmt ", fmt_body) + data(data_bytes));
}

// A complete file and the facts that the header parse and the full decode must both report for it.
struct Accepted {
  const char* name;
  std::string bytes;
  std::uint16_t channels;
  std::uint32_t rate;
  // The width of the sample itself, not of its container: 24 valid bits stored in four bytes are
  // expected as 24.
  std::uint16_t bits;
  SampleFormat format;
  // Counted over all channels, not in frames: 16 data bytes of 16-bit stereo are 8 samples in 4
  // frames.
  std::uint64_t samples;
};
// GoogleTest finds this overload by argument type. Without it a failing row would be printed as a
// dump of the struct's raw bytes.
void PrintTo(const Accepted& row, std::ostream* os) { *os << row.name; }

// Sample counts follow from the container size, which is block alignment over channels. For
// extensible_24_valid_in_32 that is 24 / 6 = 4 bytes, so 48 data bytes hold 12 samples although
// only 24 bits of each are valid. Several rows pin down what the reader tolerates: a second fmt
// chunk with useless values, a wrong RIFF size, a sample rate of 0 and an empty data chunk.
std::vector<Accepted> accepted_rows() {
  const auto I = SampleFormat::Int;
  const auto F = SampleFormat::Float;
  return {
      {"pcm16_plain", wav_of(fmt(1, 2, 44100, 4, 16), 16), 2, 44100, 16, I, 8},
      {"pcm8_plain", wav_of(fmt(1, 1, 8000, 1, 8), 5), 1, 8000, 8, I, 5},
      {"pcm24_plain", wav_of(fmt(1, 2, 48000, 6, 24), 12), 2, 48000, 24, I, 4},
      {"pcm32_plain", wav_of(fmt(1, 1, 96000, 4, 32), 8), 1, 96000, 32, I, 2},
      {"pcm24_in_4_byte_containers", wav_of(fmt(1, 2, 44100, 8, 24), 16), 2, 44100, 24, I, 4},
      {"pcm8_ex18", wav_of(fmt(1, 1, 22050, 1, 8, le16(0)), 3), 1, 22050, 8, I, 3},
      {"pcm16_ex18_nonzero_extension_ignored", wav_of(fmt(1, 1, 44100, 2, 16, le16(7)), 4), 1, 44100, 16, I, 2},
      {"pcm24_ex18", wav_of(fmt(1, 1, 44100, 3, 24, le16(0)), 6), 1, 44100, 24, I, 2},
      {"pcm16_40_byte_form", wav_of(fmt(1, 2, 44100, 4, 16, std::string(24, 'x')), 8), 2, 44100, 16, I, 4},
      {"float_plain", wav_of(fmt(3, 2, 44100, 8, 32), 16), 2, 44100, 32, F, 4},
      {"float_ex18_zero_extension", wav_of(fmt(3, 1, 44100, 4, 32, le16(0)), 8), 1, 44100, 32, F, 2},
      {"extensible_pcm16", wav_of(fmt(0xFFFE, 2, 44100, 4, 16, extensible(16, 1)), 8), 2, 44100, 16, I, 4},
      {"extensible_valid_bits_zero_keeps_bits", wav_of(fmt(0xFFFE, 1, 44100, 4, 32, extensible(0, 1)), 8), 1,
       44100, 32, I, 2},
      {"extensible_24_valid_in_32", wav_of(fmt(0xFFFE, 6, 48000, 24, 32, extensible(24, 1)), 48), 6, 48000, 24,
       I, 12},
      {"extensible_float", wav_of(fmt(0xFFFE, 2, 44100, 8, 32, extensible(32, 3)), 8), 2, 44100, 32, F, 2},
      // The valid bits are the width even above the fmt field, as long as the container holds them.
      {"extensible_valid_bits_above_fmt_bits", wav_of(fmt(0xFFFE, 1, 44100, 4, 24, extensible(32, 1)), 8), 1, 44100,
       32, I, 2},
      {"extensible_longer_than_40", wav_of(fmt(0xFFFE, 1, 44100, 3, 24, extensible(24, 1) + "zz"), 3), 1, 44100,
       24, I, 1},
      {"sample_rate_zero_is_the_callers_business", wav_of(fmt(1, 2, 0, 4, 16), 8), 2, 0, 16, I, 4},
      {"empty_data", wav_of(fmt(1, 1, 44100, 2, 16), 0), 1, 44100, 16, I, 0},
      {"chunks_before_fmt_odd_one_padded",
       riff_wave(riff_chunk("LIST", "abc") + riff_chunk("fmt ", fmt(1, 1, 44100, 2, 16)) +
                 riff_chunk("fact", le32(2)) + data(4)),
       1, 44100, 16, I, 2},
      {"first_fmt_chunk_counts",
       riff_wave(riff_chunk("fmt ", fmt(1, 1, 44100, 2, 16)) + riff_chunk("fmt ", fmt(2, 0, 0, 0, 0)) + data(4)),
       1, 44100, 16, I, 2},
      {"riff_size_is_not_checked", riff_wave(riff_chunk("fmt ", fmt(1, 1, 44100, 2, 16)) + data(4), 3), 1, 44100,
       16, I, 2},
  };
}

struct Rejected {
  const char* name;
  std::string bytes;
  // Compared as a whole string, so rewording a message in the reader means changing it here too.
  std::string error;
};
void PrintTo(const Rejected& row, std::ostream* os) { *os << row.name; }

// The rows also fix the order of the checks where a file breaks more than one rule. The 40-bit row
// has 8 data bytes, which is no multiple of its 5-byte frame, yet it expects the layout message,
// so the whole-frames check has to come later. In the same way, 24 bits in a 2-byte container must
// be reported as too wide and not as an unsupported layout.
std::vector<Rejected> rejected_rows() {
  // A valid 16-byte body that rows reuse or cut. Ten bytes of it declared as 16 run into the end
  // of the file, while 14 bytes declared as 14 are read whole and then found too short.
  const std::string pcm16 = fmt(1, 1, 44100, 2, 16);
  return {
      {"empty_file", "", "unexpected end of file"},
      {"shorter_than_riff_header", "RIFF\x04\x00", "unexpected end of file"},
      {"no_riff_tag", "RIFX" + le32(4) + "WAVE", "no RIFF tag found"},
      {"no_wave_tag", "RIFF" + le32(4) + "AVI ", "no WAVE tag found"},
      {"no_chunks", riff_wave(""), "no fmt chunk found"},
      {"only_other_chunks", riff_wave(riff_chunk("LIST", "abcd")), "no fmt chunk found"},
      {"data_before_fmt", riff_wave(data(4) + riff_chunk("fmt ", pcm16)), "no fmt chunk found before the data chunk"},
      {"no_data_chunk", riff_wave(riff_chunk("fmt ", pcm16)), "no data chunk found"},
      {"fmt_body_cut_off", riff_wave(riff_chunk("fmt ", pcm16.substr(0, 10), 16)), "unexpected end of file"},
      {"fmt_too_short", wav_of(pcm16.substr(0, 14)), "fmt chunk is too short (14 bytes)"},
      {"zero_channels", wav_of(fmt(1, 0, 44100, 2, 16)), "the file contains zero channels"},
      {"zero_bits", wav_of(fmt(1, 1, 44100, 2, 0)), "bits per sample is zero"},
      {"bits_not_multiple_of_8", wav_of(fmt(1, 1, 44100, 2, 12)), "bits per sample is not a multiple of 8: 12"},
      {"byte_rate_mismatch", wav_of(fmt(1, 1, 44100, 2, 16, "", 44100)),
       "byte rate 44100 is not block alignment x sample rate"},
      {"other_encoding", wav_of(fmt(2, 1, 44100, 2, 16)), "unsupported format tag: 2"},
      {"pcm32_in_ex18", wav_of(fmt(1, 1, 44100, 4, 32, le16(0))),
       "bits per sample must be 8, 16 or 24 in a 18-byte PCM fmt chunk"},
      {"pcm32_in_40_byte_pcm", wav_of(fmt(1, 1, 44100, 4, 32, std::string(24, '\0'))),
       "bits per sample must be 8, 16 or 24 in a 40-byte PCM fmt chunk"},
      {"pcm_fmt_of_20_bytes", wav_of(fmt(1, 1, 44100, 2, 16, le32(0))), "unexpected PCM fmt chunk size: 20"},
      {"float_ex18_nonzero_extension", wav_of(fmt(3, 1, 44100, 4, 32, le16(2))),
       "unexpected fmt extension size for float samples"},
      {"float_fmt_of_40_bytes", wav_of(fmt(3, 1, 44100, 4, 32, std::string(24, '\0'))),
       "unexpected float fmt chunk size: 40"},
      {"float_64_bit", wav_of(fmt(3, 1, 44100, 8, 64)), "unsupported sample layout: 64-bit float in 8-byte containers"},
      {"extensible_too_short", wav_of(fmt(0xFFFE, 1, 44100, 2, 16, le16(22))),
       "unexpected extensible fmt chunk size: 18"},
      {"extensible_wrong_extension_size", wav_of(fmt(0xFFFE, 1, 44100, 2, 16, extensible(16, 1, 0))),
       "unexpected fmt extension size: 0"},
      {"extensible_other_sub_format", wav_of(fmt(0xFFFE, 1, 44100, 2, 16, extensible(16, 2))),
       "unsupported sub-format"},
      {"extensible_foreign_guid", wav_of(fmt(0xFFFE, 1, 44100, 2, 16, extensible(16, 1, 22, std::string(12, 'g')))),
       "unsupported sub-format"},
      {"valid_bits_not_multiple_of_8", wav_of(fmt(0xFFFE, 1, 44100, 3, 24, extensible(20, 1))),
       "valid bits per sample is not a multiple of 8: 20"},
      {"valid_bits_wider_than_container", wav_of(fmt(0xFFFE, 1, 44100, 3, 24, extensible(32, 1))),
       "the sample width is larger than its container"},
      {"sample_wider_than_container", wav_of(fmt(1, 1, 44100, 2, 24)),
       "the sample width is larger than its container"},
      {"block_align_not_per_channel", wav_of(fmt(1, 2, 44100, 3, 8)),
       "block alignment is not a whole number of bytes per channel"},
      {"8_bits_in_2_byte_containers", wav_of(fmt(1, 1, 44100, 2, 8)),
       "unsupported sample layout: 8-bit integer in 2-byte containers"},
      {"40_bit_integers", wav_of(fmt(1, 1, 44100, 5, 40)), "unsupported sample layout: 40-bit integer in 5-byte containers"},
      {"extensible_float_24_valid", wav_of(fmt(0xFFFE, 1, 44100, 4, 32, extensible(24, 3))),
       "unsupported sample layout: 24-bit float in 4-byte containers"},
      {"data_not_whole_frames", wav_of(fmt(1, 2, 44100, 4, 16), 6), "the data chunk is not a whole number of frames"},
  };
}

class WavHeaderAccepted : public ::testing::TestWithParam<Accepted> {};

// Each row is written to a file of its own, so the memory and file paths see the same bytes.
TEST_P(WavHeaderAccepted, MemoryFileAndDecodeAgreeOnTheFacts) {
  const Accepted& row = GetParam();
  test::TempDir dir;
  const auto path = dir / "a.wav";
  test::write_file(path, row.bytes);

  // Both header sources run through the same checks; ASSERT_TRUE comes first because the facts can
  // only be read from a successful result.
  for (auto header : {parse_wav_header(as_bytes(row.bytes)), read_wav_header(path.string())}) {
    ASSERT_TRUE(header.ok()) << header.error();
    EXPECT_EQ(header->channels, row.channels);
    EXPECT_EQ(header->sample_rate, row.rate);
    EXPECT_EQ(header->bits_per_sample, row.bits);
    EXPECT_EQ(header->sample_format, row.format);
    EXPECT_EQ(header->sample_count(), row.samples);
  }
  auto wav = load_wav(path.string());
  ASSERT_TRUE(wav.ok()) << wav.error();
  EXPECT_EQ(wav->channels, row.channels);
  EXPECT_EQ(wav->sample_rate, row.rate);
  EXPECT_EQ(wav->bits_per_sample, row.bits);
  EXPECT_EQ(wav->sample_format, row.format);
  // The decoded vector must be as long as the header promised, so a caller can size its work from
  // the header alone.
  EXPECT_EQ(wav->samples.size(), row.samples);
  // There is one peak per frame, not per sample: 8 stereo samples give 4 peaks. No accepted row
  // has zero channels, so the division is defined.
  EXPECT_EQ(wav->frame_peaks.size(), row.samples / row.channels);
}

// The row's name becomes part of the test name, so names must be unique within the table and use
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, WavHeaderAccepted, ::testing::ValuesIn(accepted_rows()),
                         [](const auto& info) { return std::string(info.param.name); });

class WavHeaderRejected : public ::testing::TestWithParam<Rejected> {};

// A malformed header must fail alike whether it comes from memory, from the header-only read or
// from a full load. The empty row is an existing file of no bytes, so it expects the parser's
// message and not an OS error.
TEST_P(WavHeaderRejected, EveryEntryPointGivesTheSameText) {
  const Rejected& row = GetParam();
  test::TempDir dir;
  const auto path = dir / "a.wav";
  test::write_file(path, row.bytes);

  auto mem = parse_wav_header(as_bytes(row.bytes));
  ASSERT_FALSE(mem.ok());
  EXPECT_EQ(mem.error(), row.error);
  auto file = read_wav_header(path.string());
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(file.error(), row.error);
  auto wav = load_wav(path.string());
  ASSERT_FALSE(wav.ok());
  EXPECT_EQ(wav.error(), row.error);
}

INSTANTIATE_TEST_SUITE_P(Table, WavHeaderRejected, ::testing::ValuesIn(rejected_rows()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- normalisation ----------------------------------------------------------

struct Normalisation {
  const char* name;
  std::string fmt_body;
  // The raw sample bytes that go into the data chunk, little-endian where a sample has more than
  // one.
  std::string data;
  std::vector<float> expected;
};
void PrintTo(const Normalisation& row, std::ostream* os) { *os << row.name; }

// Integers are divided by half their range. For 8 bits, which are stored unsigned, 128 is taken
// off first: 0xFF gives 127 / 128 = 0.9921875 and 0x40 gives -64 / 128 = -0.5. In 16 bits 0x7FFF
// gives 32767 / 32768, just below one. The largest 32-bit integer comes out as exactly 1.0,
// because a float cannot hold 31 significant bits and rounds up.
std::vector<Normalisation> normalisation_rows() {
  auto i32 = [](std::int32_t v) { return le32(static_cast<std::uint32_t>(v)); };
  // Keeps the three low bytes of the little-endian value. The dropped byte only repeats the sign
  // for values from -8388608 to 8388607, so -1 becomes three 0xFF bytes.
  auto i24 = [](std::int32_t v) { return le32(static_cast<std::uint32_t>(v)).substr(0, 3); };
  return {
      {"pcm8_unsigned_with_offset", fmt(1, 1, 8000, 1, 8), std::string("\x00\x80\xFF\x40", 4),
       {-1.0f, 0.0f, 0.9921875f, -0.5f}},
      {"pcm16", fmt(1, 1, 8000, 2, 16), le16(0x8000) + le16(0) + le16(0x7FFF) + le16(0x4000),
       {-1.0f, 0.0f, 0.999969482421875f, 0.5f}},
      {"pcm24_3_bytes", fmt(1, 1, 8000, 3, 24), i24(-8388608) + i24(0) + i24(8388607) + i24(-1),
       {-1.0f, 0.0f, 8388607.0f / 8388608.0f, -1.0f / 8388608.0f}},
      // 24 valid bits fill the high three bytes; the low byte is ignored.
      {"pcm24_in_4_byte_containers", fmt(1, 1, 8000, 4, 24),
       i32(INT32_MIN) + i32(0) + i32(0x7FFFFF00) + i32(0x7FFFFFFF) + i32(-256),
       {-1.0f, 0.0f, 8388607.0f / 8388608.0f, 8388607.0f / 8388608.0f, -1.0f / 8388608.0f}},
      {"pcm32", fmt(1, 1, 8000, 4, 32), i32(INT32_MIN) + i32(0) + i32(INT32_MAX) + i32(1 << 30),
       {-1.0f, 0.0f, 1.0f, 0.5f}},
      {"float_taken_as_stored", fmt(3, 1, 8000, 4, 32),
       test::f32le(-1.0f) + test::f32le(0.0f) + test::f32le(1.5f) + test::f32le(-0.25f),
       {-1.0f, 0.0f, 1.5f, -0.25f}},
      {"extensible_pcm16", fmt(0xFFFE, 1, 8000, 2, 16, extensible(16, 1)), le16(0x8000) + le16(0x7FFF),
       {-1.0f, 0.999969482421875f}},
      {"extensible_24_valid_in_32", fmt(0xFFFE, 1, 8000, 4, 32, extensible(24, 1)), i32(INT32_MIN) + i32(0x40000000),
       {-1.0f, 0.5f}},
      {"extensible_float", fmt(0xFFFE, 1, 8000, 4, 32, extensible(0, 3)), test::f32le(0.75f), {0.75f}},
  };
}

class WavNormalisation : public ::testing::TestWithParam<Normalisation> {};

TEST_P(WavNormalisation, SamplesAreScaledToFullScaleOne) {
  const auto& row = GetParam();
  const std::string bytes = riff_wave(riff_chunk("fmt ", row.fmt_body) + riff_chunk("data", row.data));
  auto wav = decode_wav(as_bytes(bytes));
  ASSERT_TRUE(wav.ok()) << wav.error();
  // Stops here on a wrong length, since the loop below indexes the decoded samples by the expected
  // count.
  ASSERT_EQ(wav->samples.size(), row.expected.size());
  // Exact equality is intended, with no tolerance: the expected values are either fractions over a
  // power of two that a float holds exactly, or already rounded to float.
  for (std::size_t i = 0; i < row.expected.size(); ++i) EXPECT_EQ(wav->samples[i], row.expected[i]) << "sample " << i;
}

INSTANTIATE_TEST_SUITE_P(Table, WavNormalisation, ::testing::ValuesIn(normalisation_rows()),
                         [](const auto& info) { return std::string(info.param.name); });

// Writes the same five samples in each encoding and decodes them from memory, so the support
// writer and the reader check each other.
TEST(WavWriterRoundTrip, EveryEncodingComesBackWithinOneStep) {
  const std::vector<float> samples = {-1.0f, -0.5f, 0.0f, 0.25f, 0.999f};
  struct Row {
    test::WavEncoding encoding;
    test::FmtForm form;
    // 0 leaves the container at the encoding's own size; 4 puts 24-bit samples into four bytes.
    std::uint16_t container;
    // The largest error allowed. For 8, 16 and 24 bits it is one quantisation step, such as 1 /
    // 128. For 32 bits the rounding to float outweighs the step, hence 1e-7, and float samples
    // must come back unchanged, hence 0.
    float step;
  };
  const Row rows[] = {
      {test::WavEncoding::Pcm8, test::FmtForm::Plain, 0, 1.0f / 128},
      {test::WavEncoding::Pcm16, test::FmtForm::Ex, 0, 1.0f / 32768},
      {test::WavEncoding::Pcm24, test::FmtForm::Plain, 0, 1.0f / 8388608},
      {test::WavEncoding::Pcm24, test::FmtForm::Plain, 4, 1.0f / 8388608},
      {test::WavEncoding::Pcm24, test::FmtForm::Extensible, 4, 1.0f / 8388608},
      {test::WavEncoding::Pcm32, test::FmtForm::Extensible, 0, 1e-7f},
      {test::WavEncoding::Float32, test::FmtForm::Plain, 0, 0.0f},
      {test::WavEncoding::Float32, test::FmtForm::Extensible, 0, 0.0f},
  };
  for (const auto& r : rows) {
    test::WavLayout layout;
    layout.encoding = r.encoding;
    layout.form = r.form;
    layout.container_bytes = r.container;
    layout.channels = 1;
    layout.samples = samples;
    auto wav = decode_wav(as_bytes(test::wav_bytes(layout)));
    ASSERT_TRUE(wav.ok()) << wav.error();
    ASSERT_EQ(wav->samples.size(), samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i)
      EXPECT_NEAR(wav->samples[i], samples[i], r.step) << static_cast<int>(r.encoding) << " sample " << i;
  }
}

// ---- load_wav ---------------------------------------------------------------

TEST(LoadWav, StereoFramePeaksAndAcid) {
  test::TempDir dir;
  test::WavLayout layout;
  layout.encoding = test::WavEncoding::Float32;
  layout.channels = 2;
  layout.samples = {0.5f, -0.75f, -0.25f, 0.125f, 0.0f, -0.0f};
  layout.acid = test::AcidFields{.flags = 1, .tempo = 98.5f};
  // With the acid chunk behind the samples, the reader has to go on past the data chunk to find
  // it.
  layout.acid_after_data = true;
  test::write_wav(dir / "s.wav", layout);
  auto wav = load_wav((dir / "s.wav").string());
  ASSERT_TRUE(wav.ok()) << wav.error();
  // With two channels a frame's peak is the larger absolute value, so the sign is lost: (0.5,
  // -0.75) gives 0.75, (-0.25, 0.125) gives 0.25 and (0.0, -0.0) gives 0.
  EXPECT_EQ(wav->frame_peaks, (std::vector<float>{0.75f, 0.25f, 0.0f}));
  ASSERT_TRUE(wav->acid.has_value());
  EXPECT_EQ(wav->acid->flags, 1u);
  EXPECT_EQ(wav->acid->tempo, 98.5f);
}

TEST(LoadWav, MonoFramePeaksAreTheSamplesWithTheirSigns) {
  test::WavLayout layout = test::pcm16({0.5f, -0.25f, 0.0f, -1.0f});
  auto wav = decode_wav(as_bytes(test::wav_bytes(layout)));
  ASSERT_TRUE(wav.ok()) << wav.error();
  // With one channel the peaks are the samples themselves, negative ones included, unlike the
  // absolute values that stereo gives. Code that reads frame_peaks must therefore not assume they
  // are at least zero.
  EXPECT_EQ(wav->frame_peaks, wav->samples);
  EXPECT_EQ(wav->frame_peaks[1], -0.25f);
  EXPECT_FALSE(wav->acid.has_value());
}

TEST(LoadWav, NonFiniteFloatSamplesStayInSamplesButCountAsZeroInFramePeaks) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (std::uint16_t channels : {1, 2}) {
    test::WavLayout layout;
    layout.encoding = test::WavEncoding::Float32;
    layout.channels = channels;
    // As mono these are four frames with peaks 0, 0, 0 and -0.5. As stereo they are two: (nan,
    // inf) gives 0, and (-inf, -0.5) gives 0.5, because the infinite sample counts as zero while
    // its finite neighbour still counts.
    layout.samples = {nan, inf, -inf, -0.5f};
    auto wav = decode_wav(as_bytes(test::wav_bytes(layout)));
    ASSERT_TRUE(wav.ok()) << wav.error();
    // isnan is needed because NaN never compares equal, not even to itself.
    EXPECT_TRUE(std::isnan(wav->samples[0]));
    for (float p : wav->frame_peaks) EXPECT_TRUE(std::isfinite(p));
    EXPECT_EQ(wav->frame_peaks.back(), channels == 1 ? -0.5f : 0.5f);
  }
}

TEST(LoadWav, AShortAcidChunkIsNoAcidAndNeverAFailure) {
  test::WavLayout layout = test::pcm16({0.1f});
  // One byte short of the 24-byte acid body, so the chunk is passed over whole and no partly read
  // fields are reported.
  layout.acid = test::AcidFields{.body_size = 23};
  auto wav = decode_wav(as_bytes(test::wav_bytes(layout)));
  ASSERT_TRUE(wav.ok()) << wav.error();
  EXPECT_FALSE(wav->acid.has_value());
  // A damaged chunk after the data (its size runs past the end) is ignored too.
  layout.acid.reset();
  // The last value is the declared size, 1000 for a body of four bytes. Damage here is forgiven
  // because the samples lie before it; a data chunk cut short fails the load instead.
  layout.after_data.push_back({"LIST", "abcd", 1000});
  wav = decode_wav(as_bytes(test::wav_bytes(layout)));
  ASSERT_TRUE(wav.ok()) << wav.error();
  EXPECT_FALSE(wav->acid.has_value());
}

TEST(LoadWav, ATruncatedDataChunkFailsTheWholeLoad) {
  test::TempDir dir;
  test::WavLayout layout = test::pcm16(test::sine(440, 0.01, 44100, 2), 2);
  const std::string full = test::wav_bytes(layout);
  // The full length has to be taken before truncate_to is set. The data chunk comes last in this
  // layout, so dropping one byte takes it from the final sample.
  layout.truncate_to = full.size() - 1;
  test::write_wav(dir / "t.wav", layout);
  auto wav = load_wav((dir / "t.wav").string());
  ASSERT_FALSE(wav.ok());
  EXPECT_EQ(wav.error(), "the data chunk is shorter than its declared length");
  // The header alone is still readable: the data is not looked at.
  EXPECT_TRUE(read_wav_header((dir / "t.wav").string()).ok());
}

// The expected texts join the system's message with its error number, and the numbers 2 and 21 are
// the Linux values for a missing file and a directory.
TEST(LoadWav, OsErrorsForFilesThatCannotBeRead) {
  test::TempDir dir;
  auto missing = load_wav((dir / "none.wav").string());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  // On Linux a directory can be opened for reading and only the read fails, so success at opening
  // does not yet mean there is a file to load.
  auto folder = load_wav(dir.str());
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error(), "Is a directory (os error 21)");
  EXPECT_EQ(read_wav_header(dir.str()).error(), "Is a directory (os error 21)");
  // A FIFO named like a sample neither blocks nor gets read.
  const auto fifo = dir / "pipe.wav";
  // Opening a FIFO for reading normally waits until a writer opens it. Nothing writes to this one,
  // so a loader that simply opened and read it would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(load_wav(fifo.string()).error(), "not a regular file");
  EXPECT_EQ(read_wav_header(fifo.string()).error(), "not a regular file");
}

// Mode 1 makes Linux grant allocations of almost any size, so only modes 0 and 2 can be expected
// to refuse the huge buffer. If the file cannot be opened, mode stays -1, the answer is false and
// the test is skipped.
bool heuristic_or_strict_overcommit() {
  std::ifstream in("/proc/sys/vm/overcommit_memory");
  int mode = -1;
  in >> mode;
  return mode == 0 || mode == 2;
}

TEST(LoadWav, AFileTooLargeForMemoryIsALoadFailureNotACrash) {
  // A sparse file of several terabytes: its buffer cannot be allocated.
  if (!heuristic_or_strict_overcommit()) GTEST_SKIP() << "overcommit would accept the allocation";
  test::TempDir dir;
  const auto path = dir / "huge.wav";
  // A small valid file comes first, so that the header still parses after the file has been
  // stretched.
  test::write_file(path, test::wav_bytes(test::pcm16({0.0f})));
  // This is 8 TiB. The cast comes before the shift because 8 << 40 does not fit in an int.
  constexpr off_t kSize = off_t{8} << 40;
  // Growing a file with truncate adds a hole that reads as zeros and takes up almost no disk
  // space.
  if (::truncate(path.c_str(), kSize) != 0) GTEST_SKIP() << "the file system refuses sparse files this large";
  auto wav = load_wav(path.string());
  ASSERT_FALSE(wav.ok());
  // Running out of memory has to come back as an ordinary error value with this fixed text; an
  // exception escaping load_wav would fail the test.
  EXPECT_EQ(wav.error(), kTooLargeForMemory);
  // The header parse reads only a few bytes and is unaffected.
  EXPECT_TRUE(read_wav_header(path.string()).ok());
}

}  // namespace
}  // namespace tolvy::analysis
