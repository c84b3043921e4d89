// Start-up: the process entry's `run` and the one-time `setup_app`.
#pragma once

#include "state.h"

namespace tolvy {

// Builds and runs the application; returns only when the process should exit.
// `tolvy` opens the desktop window; `tolvy --serve [--port N]` serves the page
// on loopback.
int run(int argc, char** argv);

// Opens the library, registers AppDb and ScanState and starts the ACID
// back-fill. Every failure aborts the process.
void setup_app(App& app);

}  // namespace tolvy
