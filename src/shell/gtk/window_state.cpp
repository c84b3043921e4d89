/*
 * Keeps window states in one JSON file, an object with an entry per window label. Loading checks
 * each field and gives up on an entry without a usable size, while other bad fields fall back to
 * defaults. Saving reads the file again, replaces one entry and swaps the whole file in through a
 * temporary one. Because of this read, change and write sequence, two saves at once could lose an
 * entry or collide on the temporary file.
 */
#include "shell/gtk/window_state.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "shell/host/window_ops.h"
#include "util/log.h"

namespace tolvy::shell::gtk {
namespace {

using nlohmann::json;

// Anything beyond this is not a window anyone could have had.
constexpr int kMaxExtent = 100000;

// Takes absolute paths only, first from HOME, then from the password database. getpwuid() returns
// shared static storage, so the folder is copied into the returned string at once.
std::string home_dir() {
  const char* home = std::getenv("HOME");
  if (home && *home == '/') return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir == '/') return pw->pw_dir;
  return "";
}

std::optional<int> int_field(const json& obj, const char* key, int lo, int hi) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_number_integer()) return std::nullopt;
  // Read as 64 bits and range-checked before narrowing, so 4294967297 is refused instead of
  // turning into 1.
  auto v = it->get<std::int64_t>();
  if (v < lo || v > hi) return std::nullopt;
  return static_cast<int>(v);
}

bool bool_field(const json& obj, const char* key, bool fallback) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

Result<json> read_json(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened counts as an empty object, which makes a first run an ordinary
  // case and not an error.
  if (!in) return json::object();
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // With exceptions turned off, a syntax error yields a discarded value, which the next check
  // turns into an error result.
  json j = json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return err("the file is not a JSON object");
  return j;
}

}  // namespace

std::string window_state_path(const std::string& identifier) {
  std::filesystem::path base;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // XDG base-directory rules ignore a relative value.
  if (config && *config == '/') {
    base = config;
  } else {
    std::string home = home_dir();
    if (home.empty()) return "";
    base = std::filesystem::path(home) / ".config";
  }
  return (base / identifier / kWindowStateFile).string();
}

std::optional<SavedWindow> load_window_state(const std::string& path, const std::string& label) {
  if (path.empty()) return std::nullopt;
  auto all = read_json(path);
  if (!all.ok()) {
    log_line("tolvy: window state " + path + " ignored: " + all.error());
    return std::nullopt;
  }
  auto it = all->find(label);
  if (it == all->end()) return std::nullopt;
  const json& w = *it;
  if (!w.is_object()) {
    log_line("tolvy: window state of " + label + " ignored: not an object");
    return std::nullopt;
  }
  SavedWindow s;
  auto width = int_field(w, "width", 1, kMaxExtent);
  auto height = int_field(w, "height", 1, kMaxExtent);
  // Size is the one thing an entry must have; a missing, fractional or out-of-range width or
  // height rejects the entry.
  if (!width || !height) {
    log_line("tolvy: window state of " + label + " ignored: no usable size");
    return std::nullopt;
  }
  s.width = *width;
  s.height = *height;
  auto x = int_field(w, "x", -kMaxExtent, kMaxExtent);
  auto y = int_field(w, "y", -kMaxExtent, kMaxExtent);
  // A place needs both coordinates. With one missing or out of range, both stay unset and the size
  // is still used.
  if (x && y) {
    s.x = x;
    s.y = y;
  }
  s.maximized = bool_field(w, "maximized", false);
  s.visible = bool_field(w, "visible", true);
  s.decorated = bool_field(w, "decorated", true);
  s.fullscreen = bool_field(w, "fullscreen", false);
  return s;
}

Status save_window_state(const std::string& path, const std::string& label, const SavedWindow& state) {
  if (path.empty()) return err("no folder for the window state (HOME is not set)");
  auto existing = read_json(path);
  // Content that is not a JSON object cannot be merged, so saving starts afresh with just this
  // entry.
  json all = existing.ok() ? std::move(existing).value() : json::object();

  json w = json::object();
  w["width"] = state.width;
  w["height"] = state.height;
  if (state.x && state.y) {
    w["x"] = *state.x;
    w["y"] = *state.y;
  }
  w["maximized"] = state.maximized;
  w["visible"] = state.visible;
  w["decorated"] = state.decorated;
  w["fullscreen"] = state.fullscreen;
  all[label] = w;

  std::error_code ec;
  std::filesystem::path target(path);
  std::filesystem::create_directories(target.parent_path(), ec);
  if (ec) return err("cannot create " + target.parent_path().string() + ": " + ec.message());
  // The temporary file sits beside the target, hence on the same file system, where a rename can
  // replace the old file in one step.
  std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << all.dump(2) << '\n';
    // Flushing before the check brings out write errors, such as a full disk, that buffering would
    // hide until the file is closed.
    out.flush();
    if (!out) return err("cannot write " + tmp);
  }
  std::filesystem::rename(tmp, target, ec);
  if (ec) {
    // This call overwrites ec, so the message below does not give the reason for the failed
    // rename.
    std::filesystem::remove(tmp, ec);
    return err("cannot replace " + path);
  }
  return {};
}

}  // namespace tolvy::shell::gtk
