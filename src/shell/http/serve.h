// The loopback host (`tolvy --serve`): the embedded page, its commands and
// events, the file-asset route and the dialogs, served to an ordinary browser
// on 127.0.0.1 behind a per-run token. It prints its URL once it listens and
// then serves until the process ends.
#pragma once

#include "app/state.h"

namespace tolvy::shell::http {

struct ServeOptions {
  int port = 0;  // 0: any free port
  // Opens the library once the platform is in place (startup's setup_app).
  void (*set_up)(App&) = nullptr;
};

// Installs the host's platform into `app`, runs options.set_up, listens and
// serves. An address that cannot be had aborts start-up with the Russian
// start-up failure text; returns (the exit status) only if serving ends.
int run_serve(App& app, const ServeOptions& options);

}  // namespace tolvy::shell::http
