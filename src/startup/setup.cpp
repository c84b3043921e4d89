#include "startup/startup.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "db/location.h"
#include "jobs/acid_backfill.h"
#include "shell/linux/raise_signal.h"
#include "startup/instance.h"
#include "startup/library.h"
#include "util/log.h"

namespace tolvy {

namespace {

constexpr int kAlreadyRunningStatus = 3;
constexpr int kUnusableLockStatus = 4;

// One process per library: a second one says so, asks the first to show its
// window and ends here, before it reads or writes the library; so does a
// start that cannot take the lock at all, since it cannot tell whether it is
// the second.
void claim_library() {
  auto folder = db::data_dir();
  if (!folder.ok()) return;  // opening the library reports it
  const startup::LibraryLock lock = startup::lock_library(folder.value());
  if (lock.outcome == startup::LockOutcome::Taken) return;
  int status = kAlreadyRunningStatus;
  if (lock.outcome == startup::LockOutcome::Held) {
    log_fatal_line("tolvy: " + startup::already_running_text(folder.value()));
    (void)shell::request_raise(folder.value());
  } else {
    log_fatal_line("tolvy: " + startup::unusable_lock_text(folder.value(), lock.problem));
    status = kUnusableLockStatus;
  }
  std::fflush(nullptr);
  // Nothing of this process is worth unwinding: no library was opened.
  std::_Exit(status);
}

}  // namespace

void setup_app(App& app) {
  claim_library();
  // Registration reports whether it took the value; set-up runs once, so it
  // always does.
  (void)app.state.manage(startup::open_library_db());
  (void)app.state.manage(std::make_shared<ScanState>(scan_state_default()));
  jobs::spawn_acid_bpm_backfill(app);
}

}  // namespace tolvy
