/*
 * Turns the embedded configuration and capability JSON into one AppContext, and derives the policy
 * text and window grants from such a context. The first call of app_context runs build_context,
 * which starts a thread with a larger stack, waits for it and ends the process if no context came
 * out. That thread fetches the embedded files and hands them to parse_context, whose inner
 * function checks values while it fills the context. Exceptions from the JSON library become error
 * results in parse_context. build_csp and window_granted only read the context parts they are
 * given.
 */
#include "shell/host/config.h"

#include <fnmatch.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <regex>

#include <nlohmann/json.hpp>

#include "shell/host/embedded.h"
#include "util/log.h"

namespace tolvy::shell {
namespace {

// The failure message in build_context spells this size out, so the two must change together.
constexpr std::size_t kConfigStackBytes = 8 * 1024 * 1024;
constexpr int kConfigFailureStatus = 101;

using nlohmann::json;

// Reads `key` of `obj` as T, or reports which key was wrong.
template <class T>
Result<T> field(const json& obj, const char* key) {
  // A null counts as present here: read as a string or number it gives the wrong-type error,
  // whereas field_or takes its fallback.
  auto it = obj.find(key);
  if (it == obj.end()) return err(std::string("missing key ") + key);
  try {
    return it->get<T>();
  } catch (const json::exception& e) {
    return err(std::string("key ") + key + ": " + e.what());
  }
}

// An absent, null or wrongly typed value gives the fallback without an error, so a caller that
// must refuse a bad value has to check what comes back.
template <class T>
T field_or(const json& obj, const char* key, T fallback) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return fallback;
  try {
    return it->get<T>();
  } catch (const json::exception&) {
    return fallback;
  }
}

// 2026.10.3 and 1.0.0-rc.1+5 pass; 1.2 lacks a number and 01.2.3 has a leading zero, so both fail.
bool is_semver(const std::string& v) {
  static const std::regex kSemver(
      R"(^(0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*))"
      R"((-(0|[1-9]\d*|\d*[A-Za-z-][0-9A-Za-z-]*)(\.(0|[1-9]\d*|\d*[A-Za-z-][0-9A-Za-z-]*))*)?)"
      R"((\+[0-9A-Za-z-]+(\.[0-9A-Za-z-]+)*)?$)");
  return std::regex_match(v, kSemver);
}

bool is_url(const std::string& u) {
  static const std::regex kUrl(R"(^[A-Za-z][A-Za-z0-9+.-]*://[^/\s?#:]+(:\d{1,5})?(/[^\s]*)?$)");
  return std::regex_match(u, kUrl);
}

// A window pattern is a shell glob; brackets must close.
bool is_window_pattern(const std::string& p) {
  if (p.empty()) return false;
  int depth = 0;
  for (char c : p) {
    if (c == '[') ++depth;
    if (c == ']' && depth > 0) --depth;
  }
  // main-[ab] ends at depth 0 and passes; main-[ab ends at 1 and is refused. A "]" with nothing
  // open is taken as a plain character.
  return depth == 0;
}

Result<WindowConfig> parse_window(const json& w) {
  WindowConfig c;
  TOLVY_ASSIGN(c.label, field<std::string>(w, "label"));
  c.url = field_or<std::string>(w, "url", "index.html");
  c.title = field_or<std::string>(w, "title", "");
  TOLVY_ASSIGN(c.width, field<int>(w, "width"));
  TOLVY_ASSIGN(c.height, field<int>(w, "height"));
  c.min_width = field_or<int>(w, "minWidth", 0);
  c.min_height = field_or<int>(w, "minHeight", 0);
  c.resizable = field_or<bool>(w, "resizable", true);
  c.maximizable = field_or<bool>(w, "maximizable", true);
  c.minimizable = field_or<bool>(w, "minimizable", true);
  c.closable = field_or<bool>(w, "closable", true);
  c.decorations = field_or<bool>(w, "decorations", true);
  c.visible = field_or<bool>(w, "visible", true);
  c.focus = field_or<bool>(w, "focus", true);
  c.shadow = field_or<bool>(w, "shadow", true);
  c.theme = field_or<std::string>(w, "theme", "");
  c.title_bar_style = field_or<std::string>(w, "titleBarStyle", "Visible");
  auto bg = field_or<std::vector<int>>(w, "backgroundColor", {});
  // The empty fallback fails this check, so the colour is required even though it is read with
  // field_or.
  if (bg.size() != 4) return err("key backgroundColor: expected four channels");
  for (std::size_t i = 0; i < 4; ++i) {
    // The range is checked before the cast, which would otherwise wrap 256 to 0.
    if (bg[i] < 0 || bg[i] > 255) return err("key backgroundColor: channel out of range");
    c.background[i] = static_cast<std::uint8_t>(bg[i]);
  }
  c.drag_drop_enabled = field_or<bool>(w, "dragDropEnabled", true);
  c.zoom_hotkeys_enabled = field_or<bool>(w, "zoomHotkeysEnabled", false);
  return c;
}

Result<AppContext> parse_context_impl(std::string_view config_text, std::string_view capability_text,
                                      std::string_view window_icon_png) {
  json conf = json::parse(config_text);
  json cap = json::parse(capability_text);
  AppContext ctx;

  Identity& id = ctx.identity;
  TOLVY_ASSIGN(id.product_name, field<std::string>(conf, "productName"));
  TOLVY_ASSIGN(id.version, field<std::string>(conf, "version"));
  if (!is_semver(id.version)) return err("version " + id.version + " is not a semantic version");
  TOLVY_ASSIGN(id.identifier, field<std::string>(conf, "identifier"));
  const json pkg = conf.value("package", json::object());
  id.package_name = field_or<std::string>(pkg, "name", id.product_name);
  id.package_short_name = field_or<std::string>(pkg, "shortName", "");
  id.authors = field_or<std::vector<std::string>>(pkg, "authors", {});
  id.description = field_or<std::string>(pkg, "description", "");

  const json build = conf.value("build", json::object());
  ctx.dev_url = field_or<std::string>(build, "devUrl", "");
  // A missing devUrl arrives as an empty text and is refused here, so the key is required in
  // practice.
  if (!is_url(ctx.dev_url)) return err("development URL " + ctx.dev_url + " does not parse");
  ctx.frontend_dist = field_or<std::string>(build, "frontendDist", "");

  const json app = conf.value("app", json::object());
  TOLVY_ASSIGN(json windows, field<json>(app, "windows"));
  if (!windows.is_array() || windows.size() != 1) return err("expected exactly one window");
  TOLVY_ASSIGN(ctx.window, parse_window(windows.at(0)));

  const json sec = app.value("security", json::object());
  for (const json& d : sec.value("csp", json::array())) {
    // A directive is an array with its name first and its sources after it, so at least the name
    // must be there and be a string.
    if (!d.is_array() || d.empty() || !d.at(0).is_string()) return err("malformed policy directive");
    CspDirective dir;
    dir.name = d.at(0).get<std::string>();
    // A source that is not a string makes get throw, which parse_context turns into an error for
    // the whole configuration.
    for (std::size_t i = 1; i < d.size(); ++i) dir.sources.push_back(d.at(i).get<std::string>());
    ctx.security.csp.push_back(std::move(dir));
  }
  ctx.security.freeze_prototype = field_or<bool>(sec, "freezePrototype", false);
  const json assets = sec.value("assetProtocol", json::object());
  ctx.security.asset_protocol = field_or<bool>(assets, "enable", false);
  ctx.security.asset_scope = field_or<std::vector<std::string>>(assets, "scope", {});

  const json bundle = conf.value("bundle", json::object());
  ctx.icons = field_or<std::vector<std::string>>(bundle, "icon", {});
  ctx.window_icon_png = std::string(window_icon_png);

  TOLVY_ASSIGN(ctx.capability_windows, field<std::vector<std::string>>(cap, "windows"));
  for (const auto& w : ctx.capability_windows) {
    if (!is_window_pattern(w)) return err("window pattern " + w + " does not parse");
  }
  TOLVY_ASSIGN(auto grants, field<std::vector<std::string>>(cap, "permissions"));
  TOLVY_ASSIGN(ctx.permissions, resolve_permissions(grants));
  return ctx;
}

// Lives on the stack of build_context and is filled by the thread. The join there keeps it alive
// long enough and must come before result is read.
struct BuildJob {
  std::optional<Result<AppContext>> result;
};

void* build_on_thread(void* arg) {
  auto* job = static_cast<BuildJob*>(arg);
  auto conf = host_file(kConfigFile);
  auto cap = host_file(kCapabilityFile);
  auto icon = host_file(kWindowIconFile);
  // All three files are needed, and the views may be dereferenced only after this check.
  if (!conf || !cap || !icon) {
    job->result.emplace(err("the configuration is not embedded"));
  } else {
    job->result.emplace(parse_context(*conf, *cap, *icon));
  }
  return nullptr;
}

AppContext build_context() {
  BuildJob job;
  pthread_attr_t attr;
  pthread_t thread;
  if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, kConfigStackBytes) != 0 ||
      pthread_create(&thread, &attr, build_on_thread, &job) != 0) {
    log_fatal_line("unable to create thread with 8MiB stack");
    std::abort();
  }
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  if (!job.result || !job.result->ok()) {
    log_fatal_line("tolvy: building the application context failed: " +
                   (job.result ? job.result->error() : std::string("no result")));
    std::exit(kConfigFailureStatus);
  }
  return std::move(*job.result).value();
}

}  // namespace

Result<AppContext> parse_context(std::string_view config_json, std::string_view capability_json,
                                 std::string_view window_icon_png) {
  // Malformed JSON and mismatched types throw inside. Catching them here also keeps them from
  // leaving build_on_thread, where an escaping exception would terminate the process before the
  // error is logged.
  try {
    return parse_context_impl(config_json, capability_json, window_icon_png);
  } catch (const std::exception& e) {
    return err(e.what());
  }
}

const AppContext& app_context() {
  // The language runs this initialiser once, even when several threads make the first call
  // together; the others wait for it.
  static const AppContext context = build_context();
  return context;
}

std::string build_csp(const SecurityConfig& security, const CspOrigins& origins) {
  std::string out;
  for (const CspDirective& d : security.csp) {
    std::vector<std::string> sources;
    for (const std::string& s : d.sources) {
      std::string v = s == "$IPC_ORIGIN" ? origins.ipc : s == "$ASSET_ORIGIN" ? origins.asset : s;
      // An origin the host leaves empty drops its source instead of adding a stray space.
      if (v.empty()) continue;
      bool seen = false;
      for (const auto& x : sources) seen = seen || x == v;
      if (!seen) sources.push_back(std::move(v));
    }
    if (!out.empty()) out += "; ";
    // The name is written even when no source is left, so the directive stays in the policy.
    out += d.name;
    for (const auto& s : sources) out += " " + s;
  }
  return out;
}

bool window_granted(const AppContext& context, std::string_view label) {
  // fnmatch needs a NUL-terminated text, which a string_view does not promise.
  std::string l(label);
  for (const auto& pattern : context.capability_windows) {
    // With no flags "*" matches any label. One matching pattern is enough, and an empty list
    // grants nothing.
    if (fnmatch(pattern.c_str(), l.c_str(), 0) == 0) return true;
  }
  return false;
}

}  // namespace tolvy::shell
