#include "shell/gtk/desktop.h"

#include <glib-unix.h>
#include <webkit2/webkit2.h>

#include <array>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db/location.h"
#include "shell/gtk/bridge.h"
#include "shell/gtk/desktop_host.h"
#include "shell/gtk/desktop_platform.h"
#include "shell/gtk/drag.h"
#include "shell/gtk/tooltip.h"
#include "shell/gtk/main_thread.h"
#include "shell/gtk/schemes.h"
#include "shell/gtk/theme.h"
#include "shell/gtk/window_backend.h"
#include "shell/gtk/window_geometry.h"
#include "shell/host/assets.h"
#include "shell/host/config.h"
#include "shell/host/platform_slot.h"
#include "shell/http/media_listener.h"
#include "shell/linux/raise_signal.h"
#include "shell/linux/services.h"
#include "util/log.h"

namespace tolvy::shell {
namespace gtk {
namespace {

// Diagnostics: one stderr line per answered call from the page.
constexpr const char* kLogIpcVariable = "TOLVY_LOG_IPC";
// Diagnostics: a file holding the body of an async function that the host
// runs in the page once it has loaded, logging what it returns. The desktop
// smoke test drives the page's own bridge object with it.
constexpr const char* kProbeVariable = "TOLVY_SMOKE_SCRIPT";
constexpr std::size_t kMaxProbeBytes = 1 << 20;
// A web process that keeps dying is not restarted for ever.
constexpr int kMaxPageRestarts = 3;

struct Runtime {
  DesktopHost* host = nullptr;
  std::string probe;  // the function body, empty when none was given
  bool probed = false;
  int restarts = 0;
};

bool starts_with(const char* text, const std::string& prefix) {
  return text && std::strncmp(text, prefix.c_str(), prefix.size()) == 0;
}

bool is_our_page(const char* uri) { return starts_with(uri, std::string(kPageOrigin) + "/"); }

// A link the opener's scope lets out to the default program.
bool is_external_link(const DesktopHost& host, const char* uri) {
  const char* scheme = uri ? g_uri_peek_scheme(uri) : nullptr;  // lower-cased
  return scheme && host.context.permissions.url_schemes.count(scheme) > 0;
}

// The window never leaves the application's page: other navigations (a link,
// a dropped file) are refused. A link to the web, mail or phone opened into a
// new window, or clicked with Ctrl or Shift held, goes to the default program.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* rt = static_cast<Runtime*>(data);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      (is_our_page(uri) || (uri && std::strcmp(uri, "about:blank") == 0))) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  guint modifiers = webkit_navigation_action_get_modifiers(action);
  bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
                    (modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0;
  bool clicked = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  if (new_window && clicked && webkit_navigation_action_is_user_gesture(action) && is_external_link(*rt->host, uri)) {
    std::string url = uri;
    rt->host->commands.post([url] {
      Status s = open_url(url);
      if (!s.ok()) log_line("tolvy: " + s.error());
    });
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void on_probe_done(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value) {
    char* text = jsc_value_to_string(value);
    log_line(std::string("tolvy smoke: ") + (text ? text : ""));
    g_free(text);
    g_object_unref(value);
  } else {
    log_line(std::string("tolvy smoke: failed: ") + (error ? error->message : "?"));
  }
  if (error) g_error_free(error);
}

void run_probe(Runtime& rt) {
  if (rt.probe.empty() || rt.probed) return;
  rt.probed = true;
  webkit_web_view_call_async_javascript_function(rt.host->view, rt.probe.c_str(), -1, nullptr, nullptr, nullptr,
                                                 nullptr, on_probe_done, nullptr);
}

std::string read_probe(const char* path) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) {
    log_line(std::string("tolvy: cannot read ") + path);
    return "";
  }
  std::string text(kMaxProbeBytes, '\0');
  text.resize(std::fread(text.data(), 1, text.size(), f));
  std::fclose(f);
  return text;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* rt = static_cast<Runtime*>(data);
  if (event == WEBKIT_LOAD_STARTED) {
    // Events wait for the next page instead of going to the one that leaves.
    disconnect_page(*rt->host);
  } else if (event == WEBKIT_LOAD_FINISHED) {
    if (rt->host->log_ipc) {
      const char* uri = webkit_web_view_get_uri(view);
      log_line(std::string("tolvy: page loaded ") + (uri ? uri : ""));
    }
    run_probe(*rt);
  }
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, char* uri, GError* error, gpointer) {
  log_line(std::string("tolvy: the page ") + (uri ? uri : "") + " did not load: " + (error ? error->message : ""));
  return FALSE;
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* rt = static_cast<Runtime*>(data);
  log_line(std::string("tolvy: the page's process ended (") +
           (reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "out of memory or ended") + ")");
  if (rt->restarts++ < kMaxPageRestarts) webkit_web_view_load_uri(view, page_url().c_str());
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  save_window_state_now(*static_cast<Runtime*>(data)->host);
  return FALSE;  // close
}

void on_destroy(GtkWidget*, gpointer data) {
  DesktopHost* host = static_cast<Runtime*>(data)->host;
  host->window = nullptr;
  host->view = nullptr;
  gtk_main_quit();
}

// A termination request closes the window as the close button does, so
// that the window state is kept.
gboolean on_terminate(gpointer data) {
  DesktopHost* host = static_cast<Runtime*>(data)->host;
  if (host->window) {
    save_window_state_now(*host);
    gtk_widget_destroy(GTK_WIDGET(host->window));
  }
  return G_SOURCE_CONTINUE;
}

// The compiled-in window icon.
void set_embedded_icon(GtkWindow* window, const std::string& png) {
  if (png.empty()) return;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr);
  ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
  if (GdkPixbuf* icon = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr) gtk_window_set_icon(window, icon);
  g_object_unref(loader);
}

// The icon the desktop entry names, in every size the icon theme has, once
// the application is installed; the compiled-in one until then.
void set_window_icon(GtkWindow* window, const AppContext& ctx) {
  const char* id = ctx.identity.identifier.c_str();
  gtk_window_set_default_icon_name(id);
  if (!gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), id)) set_embedded_icon(window, ctx.window_icon_png);
}

// The window's own background, shown where the web view has not painted yet.
void set_window_background(GtkWindow* window, const std::array<std::uint8_t, 4>& rgba) {
  // Alpha in thousandths, written by hand: the text must not follow the locale.
  int alpha = (rgba[3] * 1000 + 127) / 255;
  char css[128];
  std::snprintf(css, sizeof css, "window { background-color: rgba(%d,%d,%d,%d.%03d); }", rgba[0], rgba[1],
                rgba[2], alpha / 1000, alpha % 1000);
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)), GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
}

WebKitWebContext* make_web_context(DesktopHost& host) {
  // The web view's storage (the page's local storage) and cache live in the
  // application's own folders.
  std::string id = host.context.identity.identifier;
  char* data_dir = g_build_filename(g_get_user_data_dir(), id.c_str(), nullptr);
  char* cache_dir = g_build_filename(g_get_user_cache_dir(), id.c_str(), nullptr);
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", data_dir,
                                                                   "base-cache-directory", cache_dir, nullptr);
  g_free(data_dir);
  g_free(cache_dir);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_schemes(context, host);
  return context;
}

WebKitSettings* make_settings(const DesktopHost& host) {
  WebKitSettings* s = webkit_settings_new();
#ifndef NDEBUG
  webkit_settings_set_enable_developer_extras(s, TRUE);
#else
  webkit_settings_set_enable_developer_extras(s, FALSE);
#endif
  webkit_settings_set_enable_write_console_messages_to_stdout(s, host.log_ipc);
  webkit_settings_set_javascript_can_open_windows_automatically(s, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(s, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(s, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(s, FALSE);
  // The player starts a sample when its audio has loaded, after the click
  // that chose it, and the next one when a sample ends (play-through).
  webkit_settings_set_media_playback_requires_user_gesture(s, FALSE);
  return s;
}

bool env_on(const char* name) {
  const char* v = std::getenv(name);
  return v && std::strcmp(v, "1") == 0;
}

// GTK would take the whole locale from the environment; the core reads and
// writes numbers as the C library's default does, so numbers keep it.
bool init_gtk(int& argc, char**& argv) {
  gtk_disable_setlocale();
  std::setlocale(LC_ALL, "");
  std::setlocale(LC_NUMERIC, "C");
  if (!gtk_init_check(&argc, &argv)) {
    std::setlocale(LC_ALL, "C");
    return false;
  }
  return true;
}

// The host with its media origin and content security policy. Lives until
// the process ends, as the threads that use it do.
DesktopHost* make_host(App& app, const AppContext& ctx) {
  auto* host = new DesktopHost(app, ctx);
  host->log_ipc = env_on(kLogIpcVariable);
  // Media plays from the loopback asset origin; without it, from the asset
  // scheme, which serves everything but the media element.
  auto* assets = new http::MediaListener();
  Status listening = assets->start(kPageOrigin);
  if (!listening.ok()) log_line("tolvy: " + listening.error() + "; audio will not play");
  if (listening.ok()) host->media = assets;
  std::string asset_origin = listening.ok() ? assets->origin() : kAssetOrigin;
  host->asset_prefix = listening.ok() ? assets->url_prefix() : std::string(kAssetOrigin) + "/";
  host->csp = build_csp(ctx.security, CspOrigins{kIpcOrigin, asset_origin});
  host->state_path = window_state_path(ctx.identity.identifier);
  return host;
}

// The top-level window as configured, without its content.
GtkWidget* make_window(DesktopHost& host, const AppContext& ctx) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  host.window = GTK_WINDOW(window);
  gtk_window_set_title(host.window, ctx.window.title.c_str());
  gtk_window_set_resizable(host.window, ctx.window.resizable);
  gtk_window_set_decorated(host.window, ctx.window.decorations);
  set_window_icon(host.window, ctx);
  set_window_background(host.window, ctx.window.background);
  GdkGeometry hints{};
  hints.min_width = ctx.window.min_width;
  hints.min_height = ctx.window.min_height;
  gtk_window_set_geometry_hints(host.window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  return window;
}

// The web view with the page's schemes, the bridge and the navigation rules,
// put into the window.
void add_web_view(DesktopHost& host, GtkBackend& backend, Runtime& rt, GtkWidget* window) {
  const AppContext& ctx = host.context;
  WebKitWebContext* web_context = make_web_context(host);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  if (!install_bridge(content, host, backend)) {
    log_line("tolvy: the page cannot reach the application without its bridge");
  }
  WebKitSettings* settings = make_settings(host);
  WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  host.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                           "user-content-manager", content, "settings", settings,
                                           "website-policies", policies, nullptr));
  g_object_unref(policies);
  g_object_unref(settings);
  g_object_unref(content);
  g_object_unref(web_context);
  GdkRGBA background{ctx.window.background[0] / 255.0, ctx.window.background[1] / 255.0,
                     ctx.window.background[2] / 255.0, ctx.window.background[3] / 255.0};
  webkit_web_view_set_background_color(host.view, &background);
  // The page zooms itself; WebKitGTK binds no zoom keys of its own.
  g_signal_connect(host.view, "decide-policy", G_CALLBACK(on_decide_policy), &rt);
  g_signal_connect(host.view, "load-changed", G_CALLBACK(on_load_changed), &rt);
  g_signal_connect(host.view, "load-failed", G_CALLBACK(on_load_failed), &rt);
  g_signal_connect(host.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &rt);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(host.view));
}

// Where the window opens: the kept state, or the configured size centred.
// Returns the kept state, whose flags apply once the window is shown.
std::optional<SavedWindow> place_window(DesktopHost& host) {
  const AppContext& ctx = host.context;
  std::optional<SavedWindow> saved = load_window_state(host.state_path, ctx.window.label);
  if (saved) {
    restore_window_state(host, *saved);
  } else {
    gtk_window_set_default_size(host.window, ctx.window.width, ctx.window.height);
    gtk_window_set_position(host.window, GTK_WIN_POS_CENTER);
  }
  return saved;
}

// Closing, destroying and termination signals end the main loop with the
// window state kept.
void connect_ending(GtkWidget* window, Runtime& rt) {
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), &rt);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), &rt);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(sig, on_terminate, &rt);
}

}  // namespace
}  // namespace gtk

int run_desktop(App& app, void (*set_up)(App&), int argc, char** argv) {
  using namespace gtk;
  const AppContext& ctx = app_context();
  // The desktop pairs a window with its menu entry and icon by the
  // application id (Wayland) or WM_CLASS (X11): both are the identifier, as
  // the entry's file name and StartupWMClass are. GTK takes the program name
  // and, from its own --class option, the X11 class (else the capitalised
  // program name) when it opens the display.
  g_set_prgname(ctx.identity.identifier.c_str());
  std::string class_option = "--class=" + ctx.identity.identifier;
  std::vector<char*> gtk_args(argv, argv + argc);
  gtk_args.insert(gtk_args.begin() + (argc > 0 ? 1 : 0), class_option.data());
  gtk_args.push_back(nullptr);
  int gtk_argc = static_cast<int>(gtk_args.size()) - 1;
  char** gtk_argv = gtk_args.data();
  if (!init_gtk(gtk_argc, gtk_argv)) return kNoDisplay;
  bind_main_thread();
  g_set_application_name(ctx.identity.product_name.c_str());

  // All of these live until the process ends, as the threads that use them do.
  DesktopHost* host = make_host(app, ctx);
  auto* backend = new GtkBackend(*host);
  auto* platform = new DesktopPlatform(*host);
  auto* rt = new Runtime();
  rt->host = host;
  if (const char* probe = std::getenv(kProbeVariable)) rt->probe = read_probe(probe);

  // The frame starts dark; the page applies the stored theme once it runs.
  apply_dark(*host, ctx.window.theme != "Light");
  install_platform(app, *platform);
  set_up(app);

  GtkWidget* window = make_window(*host, ctx);
  add_web_view(*host, *backend, *rt, window);
  setup_drags(*host);
  install_tooltip_guard(*host);
  track_window_geometry(*host);
  std::optional<SavedWindow> saved = place_window(*host);
  connect_ending(window, *rt);

  webkit_web_view_load_uri(host->view, page_url().c_str());
  gtk_widget_show_all(window);
  if (saved) restore_window_flags(*host, *saved);
  if (ctx.window.focus) gtk_window_present(host->window);
  // A second start on this library shows this window instead.
  if (auto folder = db::data_dir(); folder.ok()) {
    GtkWindow* shown = host->window;
    (void)listen_for_raise(folder.value(), [shown] { gtk_window_present(shown); });
  }

  gtk_main();

  // Whoever still waits for the window is let go; events have no page now.
  mark_main_loop_ended();
  host->events.close();
  return 0;
}

}  // namespace tolvy::shell
