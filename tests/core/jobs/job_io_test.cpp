// The tempo jobs' candidate rows: a stored path is handed on as the exact
// bytes of the file on disk, so both jobs read the file that was scanned.
#include "jobs/job_io.h"

#include <gtest/gtest.h>

#include <string>

#include "analysis/acid.h"
#include "analysis/wav.h"
#include "paths/byte_names.h"
#include "support/library.h"
#include "support/temp.h"
#include "support/wav_writer.h"

namespace tolvy::jobs {
namespace {

TEST(JobCandidates, StoredByteNamesAreReadFromTheirExactFile) {
  test::TempDir dir;
  struct Case {
    std::string disk;
    float tempo;
  };
  // The three names differ in one character only: the single bytes E9 and E8, which are not valid
  // UTF-8 here, and the UTF-8 pair C3 A9. Each file has its own tempo, so a path that lost its
  // exact bytes would open no file or show the wrong number.
  const Case cases[] = {{dir.str() + "/Caf\xE9 Loop.wav", 96.0f},
                        {dir.str() + "/Caf\xE8 Loop.wav", 128.0f},
                        {dir.str() + "/Caf\xC3\xA9 Loop.wav", 140.0f}};
  db::Connection conn = test::open_memory_library();
  // Stands in for a job's candidate query, with the id in column 0 and the stored path in column
  // 1. The checks below pair row k with cases[k].
  auto st = conn.prepare("SELECT 7, ?1 UNION ALL SELECT 8, ?2 UNION ALL SELECT 9, ?3");
  ASSERT_TRUE(st.ok()) << st.error();
  int i = 1;
  for (const Case& c : cases) {
    auto layout = test::pcm16(test::silence(50, 1), 1, 100);
    layout.acid = test::AcidFields{};
    layout.acid->tempo = c.tempo;
    test::write_wav(c.disk, layout);
    // Parameters count from 1, so the first case goes with id 7.
    st->bind(i++, paths::stored_from_disk(c.disk));
  }
  auto candidates = read_candidates(st.value());
  ASSERT_TRUE(candidates.ok()) << candidates.error();
  ASSERT_EQ(candidates->size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ((*candidates)[k].id, static_cast<std::int64_t>(7 + k));
    EXPECT_EQ((*candidates)[k].path, cases[k].disk);
    const auto acid = analysis::read_acid_chunk_from_file((*candidates)[k].path);
    ASSERT_TRUE(acid.has_value());
    EXPECT_EQ(acid->tempo, cases[k].tempo);
    EXPECT_TRUE(analysis::load_wav((*candidates)[k].path).ok());
  }
}

}  // namespace
}  // namespace tolvy::jobs
