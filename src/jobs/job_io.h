// What the two tempo jobs do alike at their edges: read their candidate rows
// and report their progress to the page. The reader runs on a connection the
// caller holds under the AppDb lock; the progress sender is safe from a job's
// thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/state.h"
#include "db/sqlite.h"
#include "records/jobs.h"
#include "util/result.h"

namespace tolvy::jobs {

// One file a job will read.
struct Candidate {
  std::int64_t id = 0;
  std::string path;  // the exact bytes on disk of the stored path
};

// Every (id, stored path) row of the prepared, bound statement, in its order,
// each path turned into its disk bytes; the first failing step or unreadable
// value is the error.
Result<std::vector<Candidate>> read_candidates(db::Statement& st);

// Emits the job's counts so far as a progress event named `event`.
void send_progress(App& app, const char* event, const TempoJobSummary& s);

}  // namespace tolvy::jobs
