// A stand-in for the desktop portal's appearance setting on the smoke test's
// private session bus:
//   fake_portal FIRST SECOND DELAY_MS
// answers color-scheme = FIRST (1 dark, 2 light) and, DELAY_MS after it was
// first asked, switches to SECOND and announces it with SettingChanged, as a
// desktop does when the user changes its colour scheme.
#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Serves one setting on the session bus from a single GLib main loop. GDBus checks incoming calls
// against this XML and passes matching ones to on_call, whose first successful answer starts a
// one-shot timer; flip then replaces the value and broadcasts the change. The callbacks share the
// globals below without a lock because they all run on the main loop's thread.
constexpr const char* kIntrospection =
    "<node><interface name='org.freedesktop.portal.Settings'>"
    "<method name='ReadOne'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='v' direction='out'/></method>"
    "<method name='Read'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='v' direction='out'/></method>"
    "<signal name='SettingChanged'><arg type='s'/><arg type='s'/><arg type='v'/></signal>"
    "</interface></node>";

guint32 g_scheme = 0;
guint32 g_next = 0;
guint g_delay_ms = 0;
bool g_flip_started = false;
GDBusConnection* g_bus = nullptr;

gboolean flip(gpointer) {
  // Stored before the signal goes out, so a client that reads again on hearing it gets the new
  // value.
  g_scheme = g_next;
  // The null destination makes this a broadcast to every subscriber.
  g_dbus_connection_emit_signal(g_bus, nullptr, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
                                "SettingChanged",
                                g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme",
                                              g_variant_new_uint32(g_scheme)),
                                nullptr);
  std::fprintf(stderr, "fake_portal: color-scheme is now %u\n", g_scheme);
  return G_SOURCE_REMOVE;
}

void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* params,
             GDBusMethodInvocation* invocation, gpointer) {
  const char* ns = nullptr;
  const char* key = nullptr;
  // The & formats borrow both strings from params, so they are not freed here.
  g_variant_get(params, "(&s&s)", &ns, &key);
  // Requests for other settings return here and so do not start the countdown to the switch.
  if (std::strcmp(ns, "org.freedesktop.appearance") != 0 || std::strcmp(key, "color-scheme") != 0) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound",
                                               "Requested setting not found");
    return;
  }
  GVariant* value = g_variant_new_uint32(g_scheme);
  // The older Read wraps the value once more.
  if (std::strcmp(method, "Read") == 0) value = g_variant_new_variant(value);
  // With scheme 1, ReadOne returns a variant holding uint32 1, while Read returns a variant
  // holding a variant holding uint32 1.
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
  // Later reads must not add timers, or the signal would be sent more than once.
  if (!g_flip_started) {
    g_flip_started = true;
    g_timeout_add(g_delay_ms, flip, nullptr);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: fake_portal FIRST SECOND DELAY_MS\n");
    return 2;
  }
  g_scheme = static_cast<guint32>(std::atoi(argv[1]));
  g_next = static_cast<guint32>(std::atoi(argv[2]));
  g_delay_ms = static_cast<guint>(std::atoi(argv[3]));
  GError* error = nullptr;
  g_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!g_bus) {
    std::fprintf(stderr, "fake_portal: %s\n", error->message);
    return 1;
  }
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
  // Registered before the name is requested, so a client that sees the name appear already finds
  // the object.
  g_dbus_connection_register_object(g_bus, "/org/freedesktop/portal/desktop", info->interfaces[0], &vtable, nullptr,
                                    nullptr, nullptr);
  GVariant* reply = g_dbus_connection_call_sync(
      g_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", "org.freedesktop.portal.Desktop", 0u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1,
      nullptr, &error);
  if (!reply) {
    std::fprintf(stderr, "fake_portal: %s\n", error->message);
    return 1;
  }
  g_variant_unref(reply);
  // Printed only after the name request was answered. The flush matters when stdout is a pipe: it
  // is then fully buffered, and a waiting parent would not see the line.
  std::printf("ready\n");
  std::fflush(stdout);
  // Nothing here quits the loop, so the process serves until it is ended from outside.
  g_main_loop_run(g_main_loop_new(nullptr, FALSE));
  return 0;
}
