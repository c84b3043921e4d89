#include "shell/gtk/theme.h"

#include <gio/gio.h>

#include <cctype>
#include <optional>
#include <string>

#include "shell/gtk/main_thread.h"

namespace tolvy::shell::gtk {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr const char* kColorScheme = "color-scheme";
constexpr const char* kGnomeInterface = "org.gnome.desktop.interface";
constexpr int kPortalTimeoutMs = 2000;
// The portal's values of color-scheme.
constexpr guint32 kPreferDark = 1;
constexpr guint32 kPreferLight = 2;

// What a color-scheme value says: dark, light, or no preference.
std::optional<bool> scheme_is_dark(GVariant* value) {
  while (value && g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(value);
    g_variant_unref(value);
    value = inner;
  }
  std::optional<bool> out;
  if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) {
    guint32 v = g_variant_get_uint32(value);
    if (v == kPreferDark) out = true;
    if (v == kPreferLight) out = false;
  }
  if (value) g_variant_unref(value);
  return out;
}

std::optional<bool> portal_prefers_dark(GDBusConnection* bus) {
  if (!bus) return std::nullopt;
  for (const char* method : {"ReadOne", "Read"}) {  // older portals have only Read
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, kPortalName, kPortalPath, kSettingsInterface, method,
                                                  g_variant_new("(ss)", kAppearance, kColorScheme), nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, kPortalTimeoutMs, nullptr, &error);
    if (!reply) {
      bool unknown_method = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
      g_error_free(error);
      if (unknown_method) continue;
      return std::nullopt;
    }
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    g_variant_unref(reply);
    return scheme_is_dark(value);
  }
  return std::nullopt;
}

std::optional<bool> gnome_prefers_dark() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return std::nullopt;
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, kGnomeInterface, TRUE);
  if (!schema) return std::nullopt;
  std::optional<bool> out;
  if (g_settings_schema_has_key(schema, kColorScheme)) {
    GSettings* settings = g_settings_new(kGnomeInterface);
    char* v = g_settings_get_string(settings, kColorScheme);
    std::string scheme = v ? v : "";
    g_free(v);
    g_object_unref(settings);
    if (scheme == "prefer-dark") out = true;
    if (scheme == "prefer-light") out = false;
  }
  g_settings_schema_unref(schema);
  return out;
}

// Main thread: a GTK theme named "...-dark" or "...dark..." is a dark one.
bool gtk_theme_is_dark() {
  char* name = nullptr;
  g_object_get(gtk_settings_get_default(), "gtk-theme-name", &name, nullptr);
  std::string n = name ? name : "";
  g_free(name);
  for (char& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return n.find("dark") != std::string::npos;
}

// What the desktop prefers when the portal names no preference: GNOME's
// setting, else the GTK theme's name. Main thread.
bool desktop_fallback_dark() {
  if (auto gnome = gnome_prefers_dark()) return *gnome;
  return gtk_theme_is_dark();
}

void on_setting_changed(GDBusConnection*, const char*, const char*, const char*, const char*,
                        GVariant* parameters, gpointer data) {
  auto* host = static_cast<DesktopHost*>(data);
  if (host->theme != WindowTheme::System) return;
  const char* ns = nullptr;
  const char* key = nullptr;
  GVariant* value = nullptr;
  g_variant_get(parameters, "(&s&sv)", &ns, &key, &value);
  if (key && std::string(key) == kColorScheme) {
    auto dark = scheme_is_dark(value);
    apply_dark(*host, dark ? *dark : desktop_fallback_dark());
  } else if (value) {
    g_variant_unref(value);
  }
}

// GNOME's own setting changed (desktops where the portal is missing or
// slower to tell).
void on_gnome_changed(GSettings*, const char*, gpointer data) {
  auto* host = static_cast<DesktopHost*>(data);
  if (host->theme != WindowTheme::System) return;
  if (auto gnome = gnome_prefers_dark()) apply_dark(*host, *gnome);
}

// Main thread: follows the portal's colour scheme, and GNOME's setting where
// it exists, while the theme is System.
void watch_system(DesktopHost& host, GDBusConnection* bus) {
  if (!host.theme_watch && bus) {
    g_object_ref(bus);  // kept for as long as the window follows the system
    host.theme_watch = g_dbus_connection_signal_subscribe(bus, kPortalName, kSettingsInterface, "SettingChanged",
                                                          kPortalPath, kAppearance, G_DBUS_SIGNAL_FLAGS_NONE,
                                                          on_setting_changed, &host, nullptr);
  }
  if (!host.gnome_watch) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, kGnomeInterface, TRUE) : nullptr;
    if (schema && g_settings_schema_has_key(schema, kColorScheme)) {
      host.gnome_watch = g_settings_new(kGnomeInterface);
      g_signal_connect(host.gnome_watch, "changed::color-scheme", G_CALLBACK(on_gnome_changed), &host);
    }
    if (schema) g_settings_schema_unref(schema);
  }
}

}  // namespace

void apply_dark(DesktopHost& host, bool dark) {
  GtkSettings* settings = gtk_settings_get_default();
  gboolean now = FALSE;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &now, nullptr);
  if (static_cast<bool>(now) == dark) {
    // The web view takes the page's colour scheme from this setting when it
    // changes; saying it again keeps a page that started before it in step.
    g_object_notify(G_OBJECT(settings), "gtk-application-prefer-dark-theme");
  } else {
    g_object_set(settings, "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
  }
  host.dark_applied = dark;
}

Status set_window_theme(DesktopHost& host, WindowTheme theme) {
  std::optional<bool> system_dark;
  GDBusConnection* bus = nullptr;
  if (theme == WindowTheme::System) {
    // Reading the desktop's setting may wait on D-Bus: done here, off the
    // window's thread.
    bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    system_dark = portal_prefers_dark(bus);
    if (!system_dark) system_dark = gnome_prefers_dark();
  }
  DesktopHost* h = &host;
  auto applied = call_on_main<bool>([h, theme, system_dark, bus]() -> Result<bool> {
    if (!h->window) return err(kWindowGone);
    h->theme = theme;
    switch (theme) {
      case WindowTheme::Dark: apply_dark(*h, true); break;
      case WindowTheme::Light: apply_dark(*h, false); break;
      case WindowTheme::System:
        apply_dark(*h, system_dark ? *system_dark : gtk_theme_is_dark());
        watch_system(*h, bus);
        break;
    }
    return true;
  });
  if (bus) g_object_unref(bus);
  if (!applied.ok()) return err(applied.error());
  return {};
}

}  // namespace tolvy::shell::gtk
