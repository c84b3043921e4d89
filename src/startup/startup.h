// The composition root: the process entry's `run`, which picks and starts a
// host, and the one-time `setup_app` the host calls once its platform is in
// place (it opens the library, startup/library.h, and starts the back-fill).
#pragma once

#include "app/state.h"

namespace tolvy {

// Builds and runs the application; returns only when the process should exit.
// `tolvy` opens the desktop window; `tolvy --serve [--port N]` serves the page
// on loopback.
int run(int argc, char** argv);

// Opens the library, registers AppDb and ScanState and starts the ACID
// back-fill. Every failure aborts the process.
void setup_app(App& app);

}  // namespace tolvy
