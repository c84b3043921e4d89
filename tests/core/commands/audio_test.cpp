/*
 * Checks two commands that answer questions about a WAV file. One takes channels and duration from
 * the header; the other returns peak and RMS levels, from the file's database row when both are
 * stored and otherwise from the samples, writing the result back. The level tests share a fixture
 * with a temporary directory and an app database: they insert a row, call the command, and read
 * the row again to see what was stored.
 */
#include "commands/audio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>

#include "support/library.h"
#include "support/temp.h"
#include "support/wav_writer.h"

namespace tolvy::commands {
namespace {

// ---- get_audio_meta -------------------------------------------------------------

TEST(GetAudioMeta, ChannelsAndDurationFromTheHeader) {
  test::TempDir dir;
  const auto path = dir / "two_seconds.wav";
  // Two seconds at 44100 Hz are 88200 frames, which divide back to exactly 2.0, so the duration
  // can be compared without a tolerance.
  test::write_wav(path, test::pcm16(test::sine(440, 2.0, 44100, 2), 2, 44100));
  auto meta = get_audio_meta(path.string());
  ASSERT_TRUE(meta.ok()) << meta.error();
  EXPECT_EQ(meta->channels, 2);
  EXPECT_EQ(meta->duration, 2.0);
}

TEST(GetAudioMeta, ReadsNoSampleData) {
  // The data chunk claims more bytes than the file holds; the header alone
  // gives the length it declares.
  test::TempDir dir;
  test::WavLayout layout = test::pcm16(test::silence(100, 1), 1, 1000);
  // At 2 bytes a frame the declared 2000 bytes are 1000 frames, or 1 s at 1000 Hz. The 100 frames
  // really present would give 0.1 s.
  layout.data_declared_size = 2000;  // 1000 frames
  test::write_wav(dir / "short.wav", layout);
  auto meta = get_audio_meta((dir / "short.wav").string());
  ASSERT_TRUE(meta.ok()) << meta.error();
  EXPECT_EQ(meta->duration, 1.0);
}

TEST(GetAudioMeta, RefusesBrokenFilesWithTheReadersText) {
  test::TempDir dir;
  test::write_file(dir / "text.wav", "this is not audio");
  EXPECT_EQ(get_audio_meta((dir / "text.wav").string()).error(), "no RIFF tag found");
  EXPECT_EQ(get_audio_meta((dir / "none.wav").string()).error(), "No such file or directory (os error 2)");

  // With a rate of 0 a frame count cannot be turned into seconds, so the file is refused although
  // its channel count is valid.
  test::WavLayout no_rate = test::pcm16(test::silence(10, 2), 2, 0);
  test::write_wav(dir / "rate0.wav", no_rate);
  EXPECT_EQ(get_audio_meta((dir / "rate0.wav").string()).error(), "некорректный WAV: channels=2, sample_rate=0");
}

// ---- get_audio_levels -----------------------------------------------------------

class GetAudioLevels : public ::testing::Test {
 protected:
  // Folder 1 has to exist first, because insert_file puts its rows there. The lock ends with this
  // scope, as it does in the helpers, so it is free when a command asks for it.
  void SetUp() override {
    db_ = test::make_app_db();
    auto g = db_->lock();
    ASSERT_TRUE(g.ok());
    ASSERT_TRUE(g->conn().execute_batch("INSERT INTO folders (id, path, added_at) VALUES (1, '" + dir_.str() + "', 0)").ok());
  }

  // An empty peak or rms leaves that column NULL, the state that makes the command compute. The
  // row id is read under the same lock as the insert.
  std::int64_t insert_file(const std::string& path, std::optional<double> peak, std::optional<double> rms) {
    auto g = db_->lock();
    auto st = g->conn().prepare(
        "INSERT INTO files (folder_id, path, name, date_added, peak_abs, rms_total) VALUES (1, ?1, 'a.wav', 0, ?2, ?3)");
    st->bind(1, path).bind(2, peak).bind(3, rms);
    EXPECT_TRUE(st->run().ok());
    return g->conn().last_insert_rowid();
  }

  // Reads the two columns straight from the table, so a test can tell what was stored from what
  // was returned.
  std::pair<std::optional<double>, std::optional<double>> stored(std::int64_t id) {
    auto g = db_->lock();
    auto st = g->conn().prepare("SELECT peak_abs, rms_total FROM files WHERE id = ?1");
    st->bind(1, id);
    EXPECT_TRUE(st->step().value());
    return {st->get_opt_f64(0).value(), st->get_opt_f64(1).value()};
  }

  test::TempDir dir_;
  std::shared_ptr<AppDb> db_;
};

TEST_F(GetAudioLevels, StoredValuesAnswerWithoutTouchingTheFile) {
  const auto path = dir_ / "gone.wav";
  test::write_wav(path, test::pcm16({0.5f}));
  const auto id = insert_file(path.string(), 0.25, 0.125);
  // With the file gone, only the row can answer. Its values also differ from the 0.5 peak that was
  // in the file.
  std::filesystem::remove(path);
  auto lv = get_audio_levels(id, *db_);
  ASSERT_TRUE(lv.ok()) << lv.error();
  EXPECT_EQ(lv->peak_abs, 0.25);
  EXPECT_EQ(lv->rms_total, 0.125);
}

TEST_F(GetAudioLevels, EmptyValuesAreComputedAndStored) {
  const auto path = dir_ / "a.wav";
  // 16-bit stereo: every sample of both channels counts, none is mixed down.
  test::write_wav(path, test::pcm16({0.5f, -0.25f, 0.0f, 0.5f}, 2));
  const auto id = insert_file(path.string(), std::nullopt, std::nullopt);
  auto lv = get_audio_levels(id, *db_);
  ASSERT_TRUE(lv.ok()) << lv.error();
  EXPECT_EQ(lv->peak_abs, 0.5);
  // The squares add up to 0.5625, and a quarter of that is 0.140625, whose root is 0.375. Mixing
  // each frame down first would give 0.125 and 0.25, and a peak of only 0.25.
  EXPECT_EQ(lv->rms_total, std::sqrt((0.25 + 0.0625 + 0.25) / 4));
  auto [peak, rms] = stored(id);
  EXPECT_EQ(peak, 0.5);
  EXPECT_EQ(rms, lv->rms_total);
}

TEST_F(GetAudioLevels, OneMissingValueFillsBoth) {
  const auto path = dir_ / "a.wav";
  test::write_wav(path, test::pcm16({-1.0f, 0.0f}));
  // The stored 0.9 is not the file's real peak of 1.0, so the checks below show that it is
  // replaced, not kept.
  const auto id = insert_file(path.string(), 0.9, std::nullopt);
  auto lv = get_audio_levels(id, *db_);
  ASSERT_TRUE(lv.ok()) << lv.error();
  EXPECT_EQ(lv->peak_abs, 1.0);
  EXPECT_EQ(lv->rms_total, std::sqrt(0.5));
  EXPECT_EQ(stored(id).first, 1.0);
}

TEST_F(GetAudioLevels, NonFiniteFloatSamplesGiveFiniteStoredLevels) {
  const auto path = dir_ / "f.wav";
  test::WavLayout layout;
  layout.encoding = test::WavEncoding::Float32;
  layout.samples = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 0.5f, -0.5f};
  test::write_wav(path, layout);
  const auto id = insert_file(path.string(), std::nullopt, std::nullopt);
  auto lv = get_audio_levels(id, *db_);
  ASSERT_TRUE(lv.ok()) << lv.error();
  EXPECT_EQ(lv->peak_abs, 0.5);
  // The NaN and the infinity add nothing to the sum but still count as samples: 0.25 + 0.25 is
  // divided by 4, not by 2.
  EXPECT_EQ(lv->rms_total, std::sqrt(0.5 / 4));
  EXPECT_EQ(stored(id).second, std::sqrt(0.5 / 4));
}

TEST_F(GetAudioLevels, Errors) {
  EXPECT_EQ(get_audio_levels(42, *db_).error(), "File with id 42 was not found");

  const auto missing = (dir_ / "missing.wav").string();
  // One missing value is enough to send the command to the file, which does not exist.
  const auto id = insert_file(missing, std::nullopt, 0.5);
  EXPECT_EQ(get_audio_levels(id, *db_).error(),
            "Could not read the WAV file '" + missing + "': No such file or directory (os error 2)");
  EXPECT_EQ(stored(id).first, std::nullopt);  // nothing written

  const auto broken = dir_ / "broken.wav";
  test::WavLayout layout = test::pcm16(test::silence(10, 1));
  // Keeps the 44 header bytes and 5 of the 20 data bytes that ten 16-bit mono samples need.
  layout.truncate_to = 44 + 5;
  test::write_wav(broken, layout);
  const auto id2 = insert_file(broken.string(), std::nullopt, std::nullopt);
  EXPECT_EQ(get_audio_levels(id2, *db_).error(),
            "Could not read the WAV file '" + broken.string() + "': the data chunk is shorter than its declared length");

  // Comes last, because the lock fails from here on and the helpers need it.
  db_->poison();
  EXPECT_EQ(get_audio_levels(id, *db_).error(), "poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace tolvy::commands
