/*
 * Turns the command line into a choice between the desktop window and the loopback page. Options
 * are checked before any set-up, so a bad one ends with the usage text and status 2. The
 * descriptor limit and the configuration follow, then one App, which goes with setup_app to
 * whichever host runs. Loopback also takes over when the window cannot be had.
 */
#include "startup/startup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "shell/host/config.h"
#include "shell/host/platform_slot.h"
#include "shell/http/serve.h"
#include "startup/instance.h"
#include "util/log.h"
#if TOLVY_HAVE_DESKTOP
#include "shell/gtk/desktop.h"
#endif

namespace tolvy {
namespace {

constexpr int kUsageStatus = 2;

struct Options {
  bool serve = false;
  // Kept even without --serve, since the loopback fallbacks use it too.
  int port = 0;
};

bool parse_port(const char* text, int& port) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  // For 80x, end stops at the x, so the text is refused; a number too big for long comes back
  // clamped and fails the range check.
  if (!*text || *end || v < 0 || v > 65535) return false;
  port = static_cast<int>(v);
  return true;
}

// nullptr on success, else what was wrong.
const char* parse_options(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--serve") {
      o.serve = true;
    } else if (a == "--port") {
      // The bound is tested before ++i steps onto the value, so a trailing --port never reads past
      // the arguments.
      if (i + 1 >= argc || !parse_port(argv[++i], o.port)) return "--port needs a number from 0 to 65535";
    } else if (a.rfind("--port=", 0) == 0) {
      // Skips the 7 characters of --port=, leaving 8080 from --port=8080.
      if (!parse_port(argv[i] + 7, o.port)) return "--port needs a number from 0 to 65535";
    } else {
      return "unknown option";
    }
  }
  return nullptr;
}

bool display_available() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  // A variable set to an empty string counts as unset.
  return (x && *x) || (w && *w);
}

}  // namespace

int run(int argc, char** argv) {
  Options options;
  if (const char* problem = parse_options(argc, argv, options)) {
    std::fprintf(stderr, "tolvy: %s\nusage: tolvy [--serve [--port N]]\n", problem);
    return kUsageStatus;
  }
  // Every client of the loopback host holds a descriptor.
  startup::raise_descriptor_limit();
  // The configuration is built once, before any host exists.
  shell::app_context();

  // Both live until the process ends, as the threads that use them do.
  auto* platform = new shell::PlatformSlot();
  auto* app = new App(*platform);
  shell::http::ServeOptions serve{options.port, setup_app};
  if (options.serve) return shell::http::run_serve(*app, serve);

  if (!display_available()) {
    log_line("tolvy: no display is available (DISPLAY and WAYLAND_DISPLAY are unset); "
             "serving the page on loopback instead, open the URL below in a browser");
    return shell::http::run_serve(*app, serve);
  }
#if TOLVY_HAVE_DESKTOP
  int status = shell::run_desktop(*app, setup_app, argc, argv);
  // Only kNoDisplay falls through to loopback; any other status ends the run.
  if (status != shell::kNoDisplay) return status;
  log_line("tolvy: the display cannot be opened; "
           "serving the page on loopback instead, open the URL below in a browser");
#else
  log_line("tolvy: this build has no desktop window; "
           "serving the page on loopback instead, open the URL below in a browser");
#endif
  return shell::http::run_serve(*app, serve);
}

}  // namespace tolvy
