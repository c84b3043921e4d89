/*
 * Turns the rows of a candidate query into Candidate values and a job's counts into a progress
 * event; the query must give the id first and the stored path second.
 */
#include "jobs/job_io.h"

#include "app/emit.h"
#include "paths/byte_names.h"
#include "records/json.h"
#include "util/json.h"

namespace tolvy::jobs {

Result<std::vector<Candidate>> read_candidates(db::Statement& st) {
  return db::query_rows(st, [](db::Statement& row) -> Result<Candidate> {
    Candidate c;
    TOLVY_ASSIGN(c.id, row.get_i64(0));
    TOLVY_ASSIGN(const std::string stored, row.get_text(1));
    c.path = paths::disk_from_stored(stored);
    return c;
  });
}

void send_progress(App& app, const char* event, const TempoJobSummary& s) {
  // The cancelled flag is not part of a progress event.
  emit_quietly(app, event, util::to_json(TempoJobProgress{s.processed, s.total, s.updated}));
}

}  // namespace tolvy::jobs
