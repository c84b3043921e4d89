// The tempo a file gets before its audio is read: from its path, else from
// a loop's ACID chunk in the accepted range.
#include "tempos/before_audio.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace tolvy::tempos {
namespace {

TEST(UsableAcidTempo, OnlyLoopsWithAPlausibleTempoCount) {
  struct Case {
    const char* name;
    std::optional<analysis::AcidInfo> acid;
    std::optional<double> tempo;
  };
  // Builds a chunk from the two fields the rule looks at in these cases; the others keep their
  // defaults.
  auto chunk = [](float tempo, std::uint32_t flags = 0) {
    analysis::AcidInfo a;
    a.tempo = tempo;
    a.flags = flags;
    return std::optional<analysis::AcidInfo>(a);
  };
  // Both limits, 30 and 300, are inside the range. Bit 0 of the flags marks a one-shot whatever
  // else is set: 0x13 has it and is refused, 0x12 does not and counts. The last row expects the
  // double that equals the float 123.45f exactly, so rounding to 123.45 on the way would fail.
  const Case cases[] = {
      {"no chunk", std::nullopt, std::nullopt},
      {"lowest tempo", chunk(30.0f), 30.0},
      {"highest tempo", chunk(300.0f), 300.0},
      {"just below", chunk(29.99f), std::nullopt},
      {"just above", chunk(300.01f), std::nullopt},
      {"one-shot", chunk(120.0f, 1), std::nullopt},
      {"one-shot among other flags", chunk(120.0f, 0x13), std::nullopt},
      {"other flags", chunk(120.0f, 0x12), 120.0},
      {"not a number", chunk(std::numeric_limits<float>::quiet_NaN()), std::nullopt},
      {"widened exactly", chunk(123.45f), 123.44999694824219},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(usable_acid_tempo(k.acid), k.tempo);
  }
}

TEST(TempoWithoutAudio, PathFirstThenALoopsChunk) {
  analysis::AcidInfo loop;
  loop.tempo = 100.0f;
  // Differs from the loop in the flag alone, so the missing tempo in its case comes from the flag
  // and not from the value 100.
  analysis::AcidInfo one_shot = loop;
  one_shot.flags = analysis::kAcidOneShot;
  struct Case {
    const char* name;
    std::optional<analysis::AcidInfo> acid;
    std::string relative;
    std::optional<double> bpm;
    std::optional<std::string> source;
  };
  // In the first case both sources have a tempo and disagree, 124 against 100, which shows that
  // the path wins.
  const Case cases[] = {
      {"path names a tempo", loop, "Loops/Funk Loop 124bpm.wav", 124.0, "path"},
      {"chunk when the path names none", loop, "Loops/Funk Loop.wav", 100.0, "acid"},
      {"one-shot chunk", one_shot, "Loops/Funk Loop.wav", std::nullopt, std::nullopt},
      {"neither", std::nullopt, "Loops/Funk Loop.wav", std::nullopt, std::nullopt},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const SourcedTempo t = tempo_without_audio(k.acid, k.relative);
    // Tempo and source belong together: both are set or both are empty.
    EXPECT_EQ(t.bpm, k.bpm);
    EXPECT_EQ(t.source, k.source);
  }
}

}  // namespace
}  // namespace tolvy::tempos
