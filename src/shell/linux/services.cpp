#include "shell/linux/services.h"

#include <gio/gio.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <memory>
#include <system_error>

#include "paths/byte_names.h"

namespace tolvy::shell {
namespace {

// The freedesktop file manager interface (Nautilus, Dolphin, Nemo, Caja,
// Thunar and others implement it).
constexpr const char* kFileManagerName = "org.freedesktop.FileManager1";
constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";
constexpr const char* kFileManagerInterface = "org.freedesktop.FileManager1";
// A file manager that is started by D-Bus activation may take a while.
constexpr int kFileManagerTimeoutMs = 10000;

// The only link schemes handed to the default program.
constexpr std::array<const char*, 4> kOpenableSchemes = {"mailto", "tel", "http", "https"};

struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GObjectUnref {
  void operator()(gpointer p) const { g_object_unref(p); }
};
template <class T>
using ObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFree {
  void operator()(gpointer p) const { g_free(p); }
};
using CharPtr = std::unique_ptr<char, GFree>;

std::string error_text(const GError* e, const char* fallback) {
  return e && e->message ? std::string(e->message) : std::string(fallback);
}

// An absolute path for `path`, relative ones taken from the working folder.
// The last component is kept as named: resolving a link there would act on
// another file than the one the caller chose.
Result<std::filesystem::path> absolute_path(const std::string& path) {
  if (path.empty()) return err("The path cannot be empty");
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(std::filesystem::path(path), ec);
  if (ec) return err("Could not resolve the path " + path + ": " + ec.message());
  while (p.has_parent_path() && p.filename().empty() && p != p.root_path()) p = p.parent_path();
  std::filesystem::path name = p.filename();
  if (name == "." || name == "..") return err("The path " + path + " does not name a file or folder");
  if (p == p.root_path()) return p;
  std::filesystem::path parent = std::filesystem::canonical(p.parent_path(), ec);
  if (ec) return p;  // the caller's own call reports what is missing
  return parent / name;
}

bool exists_no_follow(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::symlink_status(p, ec).type() != std::filesystem::file_type::not_found && !ec;
}

std::string file_uri(const std::filesystem::path& p) {
  ObjectPtr<GFile> f(g_file_new_for_path(p.c_str()));
  CharPtr uri(g_file_get_uri(f.get()));
  return uri ? std::string(uri.get()) : std::string();
}

// Calls a FileManager1 method taking (as uris, s startup id); the error text
// on failure (no session bus, nobody owns the name, the call failed).
Result<bool> call_file_manager(const char* method, const std::vector<std::string>& uris) {
  GError* raw = nullptr;
  ObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  ErrorPtr bus_error(raw);
  if (!bus) return err(error_text(bus_error.get(), "no session bus"));

  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
  for (const auto& u : uris) g_variant_builder_add(&list, "s", u.c_str());
  GVariant* reply = g_dbus_connection_call_sync(
      bus.get(), kFileManagerName, kFileManagerPath, kFileManagerInterface, method,
      g_variant_new("(ass)", &list, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, kFileManagerTimeoutMs,
      nullptr, &raw);
  ErrorPtr call_error(raw);
  if (!reply) {
    if (call_error) g_dbus_error_strip_remote_error(call_error.get());
    return err(error_text(call_error.get(), "the call failed"));
  }
  g_variant_unref(reply);
  return true;
}

// Opens a URI with the default program; the error text on failure.
Status launch_default(const std::string& uri) {
  GError* raw = nullptr;
  bool ok = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &raw);
  ErrorPtr e(raw);
  if (!ok) return err(error_text(e.get(), "no program answered"));
  return {};
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The scheme of a URL ("" when it has none): letters, digits, + - . after a
// letter, up to the first colon.
std::string scheme_of(const std::string& url) {
  auto colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return "";
  if (!std::isalpha(static_cast<unsigned char>(url[0]))) return "";
  for (std::size_t i = 0; i < colon; ++i) {
    unsigned char c = static_cast<unsigned char>(url[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return "";
  }
  return lower(url.substr(0, colon));
}

}  // namespace

Status reveal_paths(const std::vector<std::string>& paths) {
  if (paths.empty()) return err("No path to reveal");
  std::vector<std::filesystem::path> items;
  std::vector<std::string> uris;
  for (const auto& raw : paths) {
    TOLVY_ASSIGN(std::filesystem::path p, absolute_path(tolvy::paths::disk_from_stored(raw)));
    if (!exists_no_follow(p)) return err("The path does not exist: " + raw);
    items.push_back(p);
    uris.push_back(file_uri(p));
  }
  auto shown = call_file_manager("ShowItems", uris);
  if (shown.ok()) return {};

  // No file manager on D-Bus: open each parent folder instead, once.
  std::vector<std::string> parents;
  for (const auto& p : items) {
    std::string uri = file_uri(p == p.root_path() ? p : p.parent_path());
    if (std::find(parents.begin(), parents.end(), uri) == parents.end()) parents.push_back(uri);
  }
  // The caller's message says what could not be done; this text says why,
  // ending in the system's own reason.
  for (const auto& uri : parents) {
    Status opened = launch_default(uri);
    if (!opened.ok()) {
      return err("no file manager answered on D-Bus (" + shown.error() +
                 "), and the folder could not be opened: " + opened.error());
    }
  }
  return {};
}

Status show_properties(const std::string& path) {
  TOLVY_ASSIGN(std::filesystem::path p, absolute_path(tolvy::paths::disk_from_stored(path)));
  if (!exists_no_follow(p)) return err("The path does not exist: " + path);
  auto shown = call_file_manager("ShowItemProperties", {file_uri(p)});
  if (!shown.ok()) return err("no file manager answered on D-Bus: " + shown.error());
  return {};
}

Status open_url(const std::string& url) {
  std::string scheme = scheme_of(url);
  if (scheme.empty()) return err("Not a link: " + url);
  bool allowed = std::any_of(kOpenableSchemes.begin(), kOpenableSchemes.end(),
                             [&](const char* s) { return scheme == s; });
  if (!allowed) {
    return err("Links with the scheme \"" + scheme +
               "\" cannot be opened; only mailto, tel, http and https links can");
  }
  for (unsigned char c : url) {
    if (c < 0x20 || c == 0x7f || c == ' ') return err("Not a valid link: " + url);
  }
  if (!g_uri_is_valid(url.c_str(), G_URI_FLAGS_NONE, nullptr)) return err("Not a valid link: " + url);
  Status opened = launch_default(url);
  if (!opened.ok()) return err("Could not open the link " + url + ": " + opened.error());
  return {};
}

}  // namespace tolvy::shell
