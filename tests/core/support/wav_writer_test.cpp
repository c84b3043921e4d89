// The test WAV writer is shared by scan tests and benchmarks; these pin the
// parts of its output they rely on.
#include "support/wav_writer.h"

#include <gtest/gtest.h>

#include <cmath>

#include "analysis/wav.h"

namespace tolvy::test {
namespace {

TEST(WavWriter, LayoutOfAPlainFile) {
  WavLayout layout = pcm16({0.5f, -0.5f}, 2, 8000);
  const std::string bytes = wav_bytes(layout);
  // The RIFF header takes 12 bytes, the format chunk 8 + 16, the data header 8 and two 16-bit
  // samples 4, together 48. The RIFF size leaves out its own first 8 bytes and is 40.
  ASSERT_EQ(bytes.size(), 12u + 24u + 8u + 4u);
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  EXPECT_EQ(bytes.substr(4, 4), le32(static_cast<std::uint32_t>(bytes.size() - 8)));
  EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(bytes.substr(16, 4), le32(16));
  EXPECT_EQ(bytes.substr(36, 8), "data" + le32(4));
  // 0.5 is scaled by 32768 to 16384. The cast keeps the two's complement bits of the negative
  // sample.
  EXPECT_EQ(bytes.substr(44), le16(16384) + le16(static_cast<std::uint16_t>(-16384)));
}

TEST(WavWriter, OddChunksArePaddedUnlessAskedNot) {
  // The size field says 3 although 4 bytes follow, since padding is not counted. The explicit
  // length 4 keeps the zero byte in the expected string.
  EXPECT_EQ(riff_chunk("LIST", "abc"), "LIST" + le32(3) + std::string("abc\0", 4));
  EXPECT_EQ(riff_chunk("LIST", "abc", {}, false), "LIST" + le32(3) + "abc");
  // The third argument replaces the declared size without adding bytes, which makes a chunk that
  // claims 100 and holds 2.
  EXPECT_EQ(riff_chunk("LIST", "ab", 100), "LIST" + le32(100) + "ab");
}

TEST(WavWriter, AcidBodyFieldsAtTheirOffsets) {
  // The values differ from field to field, so two swapped fields would be noticed. The size of 26
  // is two more than the fields take, and the rest is filled with zeros.
  const std::string body = acid_body(AcidFields{.flags = 1, .root_note = 2, .beats = 3, .meter_denominator = 4,
                                                .meter_numerator = 5, .tempo = 6.0f, .body_size = 26});
  ASSERT_EQ(body.size(), 26u);
  EXPECT_EQ(body.substr(0, 4), le32(1));
  EXPECT_EQ(body.substr(4, 2), le16(2));
  EXPECT_EQ(body.substr(12, 4), le32(3));
  EXPECT_EQ(body.substr(16, 2), le16(4));
  EXPECT_EQ(body.substr(18, 2), le16(5));
  EXPECT_EQ(body.substr(20, 4), f32le(6.0f));
  EXPECT_EQ(body.substr(24), std::string(2, '\0'));
}

TEST(WavWriter, TruncationCutsTheFile) {
  WavLayout layout = pcm16(silence(100, 1));
  // Byte 30 falls inside the format chunk, which spans bytes 12 to 36 in a plain file.
  layout.truncate_to = 30;
  EXPECT_EQ(wav_bytes(layout).size(), 30u);
}

TEST(WavWriter, ClicksFallOnTheBeat) {
  // 120 BPM at 1000 Hz: a beat every 500 frames, silence between clicks.
  const auto s = clicks(120.0, 2.0, 1000, 1);
  ASSERT_EQ(s.size(), 2000u);
  for (std::size_t beat : {0u, 500u, 1000u, 1500u}) EXPECT_NE(s[beat], 0.0f) << beat;
  for (std::size_t quiet : {250u, 750u, 1250u, 1999u}) EXPECT_EQ(s[quiet], 0.0f) << quiet;
  EXPECT_EQ(clicks(120.0, 2.0, 1000, 1), s);  // the same every run
}

TEST(WavWriter, GenerateInterleavesFramesAndChannels) {
  const auto s = generate(2, 3, [](std::size_t f, std::uint16_t c) { return static_cast<float>(10 * f + c); });
  EXPECT_EQ(s, (std::vector<float>{0, 1, 2, 10, 11, 12}));
  // At 1000 Hz a 250 Hz sine has 4 frames to a period, and 0.004 s are 4 frames, so 8 samples in
  // two channels. Index 2 is the first channel of frame 1, the peak at 0.5, and index 3 is the
  // same frame in the other channel.
  const auto sn = sine(250.0, 0.004, 1000, 2, 0.5f);  // quarter-period steps
  ASSERT_EQ(sn.size(), 8u);
  EXPECT_NEAR(sn[2], 0.5f, 1e-6);
  EXPECT_EQ(sn[2], sn[3]);
}

TEST(WavWriter, ItsFilesReadBackThroughTheReader) {
  WavLayout layout;
  layout.encoding = WavEncoding::Pcm24;
  layout.form = FmtForm::Extensible;
  // The 24-bit samples sit in 4-byte containers, and the reader must report 24 bits, not 32.
  layout.container_bytes = 4;
  layout.channels = 3;
  layout.sample_rate = 96000;
  layout.samples = sine(1000.0, 0.01, 96000, 3);
  layout.acid = AcidFields{};
  // The reader has to go on past the data to find this chunk, and has to step over the odd-sized
  // LIST chunk before it.
  layout.acid_after_data = true;
  layout.before_data.push_back({"LIST", "x"});
  auto wav = analysis::decode_wav(as_bytes(wav_bytes(layout)));
  ASSERT_TRUE(wav.ok()) << wav.error();
  EXPECT_EQ(wav->channels, 3);
  EXPECT_EQ(wav->sample_rate, 96000u);
  EXPECT_EQ(wav->bits_per_sample, 24);
  EXPECT_EQ(wav->samples.size(), layout.samples.size());
  EXPECT_TRUE(wav->acid.has_value());
}

}  // namespace
}  // namespace tolvy::test
