// The files a tempo estimation from the audio considers.
#include "tempos/audio_candidates.h"

#include <gtest/gtest.h>

namespace tolvy::tempos {
namespace {

TEST(AudioCandidates, StatementReadsAsDocumented) {
  EXPECT_EQ(tempo_candidate_sql(),
            "SELECT id, path FROM files WHERE path >= ?1 AND path < ?2 AND bpm IS NULL AND is_missing = 0 AND "
            "duration >= 1.5 AND category NOT IN ('bd', 'sd', 'ch', 'oh', 'cl', 'cy', 'rd', 'rm', 'tm', 'pr', "
            "'pad', 'strings', 'brass', 'fx') ORDER BY id");
}

}  // namespace
}  // namespace tolvy::tempos
