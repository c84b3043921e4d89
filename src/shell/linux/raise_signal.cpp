#include "shell/linux/raise_signal.h"

#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>

namespace tolvy::shell {
namespace {

// A digest keeps any folder's name within the address's length.
GSocketAddress* raise_address(const std::filesystem::path& data_folder) {
  gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, data_folder.c_str(), -1);
  const std::string name = std::string("tolvy-raise/") + digest;
  g_free(digest);
  return g_unix_socket_address_new_with_type(name.c_str(), -1, G_UNIX_SOCKET_ADDRESS_ABSTRACT);
}

}  // namespace

bool listen_for_raise(const std::filesystem::path& data_folder, std::function<void()> raise) {
  GSocketAddress* address = raise_address(data_folder);
  GSocketService* service = g_socket_service_new();
  const bool ok = g_socket_listener_add_address(G_SOCKET_LISTENER(service), address, G_SOCKET_TYPE_STREAM,
                                                G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, nullptr);
  g_object_unref(address);
  if (!ok) {
    g_object_unref(service);
    return false;
  }
  // Lives as long as the process, like the window it raises.
  auto* on_raise = new std::function<void()>(std::move(raise));
  g_signal_connect(service, "incoming",
                   G_CALLBACK(+[](GSocketService*, GSocketConnection* conn, GObject*, gpointer data) -> gboolean {
                     g_io_stream_close(G_IO_STREAM(conn), nullptr, nullptr);
                     (*static_cast<std::function<void()>*>(data))();
                     return TRUE;
                   }),
                   on_raise);
  g_socket_service_start(service);
  return true;
}

bool request_raise(const std::filesystem::path& data_folder) {
  GSocketAddress* address = raise_address(data_folder);
  GSocketClient* client = g_socket_client_new();
  g_socket_client_set_timeout(client, 2);
  GSocketConnection* conn = g_socket_client_connect(client, G_SOCKET_CONNECTABLE(address), nullptr, nullptr);
  g_object_unref(address);
  g_object_unref(client);
  if (!conn) return false;
  g_io_stream_close(G_IO_STREAM(conn), nullptr, nullptr);
  g_object_unref(conn);
  return true;
}

}  // namespace tolvy::shell
