#include "jobs/job_io.h"

#include "records/json.h"
#include "util/json.h"

namespace tolvy::jobs {

Result<std::vector<Candidate>> read_candidates(db::Statement& st) {
  std::vector<Candidate> out;
  for (;;) {
    TOLVY_ASSIGN(const bool row, st.step());
    if (!row) return out;
    Candidate c;
    TOLVY_ASSIGN(c.id, st.get_i64(0));
    TOLVY_ASSIGN(c.path, st.get_text(1));
    out.push_back(std::move(c));
  }
}

void send(App& app, const char* event, const std::string& payload) noexcept {
  try {
    app.platform.emit(event, payload);
  } catch (...) {
    // A failure to send is ignored.
  }
}

void send_progress(App& app, const char* event, const TempoJobSummary& s) {
  send(app, event, util::to_json(TempoJobProgress{s.processed, s.total, s.updated}));
}

}  // namespace tolvy::jobs
