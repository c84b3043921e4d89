#include "startup/startup.h"

#include <memory>

#include "jobs/acid_backfill.h"
#include "startup/library.h"

namespace tolvy {

void setup_app(App& app) {
  // Registration reports whether it took the value; set-up runs once, so it
  // always does.
  (void)app.state.manage(startup::open_library_db());
  (void)app.state.manage(std::make_shared<ScanState>(scan_state_default()));
  jobs::spawn_acid_bpm_backfill(app);
}

}  // namespace tolvy
