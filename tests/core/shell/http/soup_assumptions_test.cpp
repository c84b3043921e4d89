// Two things libsoup does that it does not document and the loopback
// listener's own accept loop builds on, pinned against the real library so
// that an upgrade which changes either fails here, not in the field:
// (a) a server keeps a connection it was handed alive between requests only
//     while it has a listening socket of its own, which the listener gives it
//     as one end of a socket pair that never has anything to accept;
// (b) a message on a handed-over connection carries no socket, only the
//     peer's address, so the listener knows its connections by peer port.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace tolvy::shell::http {
namespace {

// What the server saw of each request.
struct Seen {
  bool had_socket = false;
  guint16 peer_port = 0;
};

void record(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer data) {
  auto* seen = static_cast<std::vector<Seen>*>(data);
  Seen s;
  s.had_socket = soup_server_message_get_socket(msg) != nullptr;
  GSocketAddress* peer = soup_server_message_get_remote_address(msg);
  if (peer && G_IS_INET_SOCKET_ADDRESS(peer)) s.peer_port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(peer));
  seen->push_back(s);
  soup_server_message_set_status(msg, 200, nullptr);
  soup_server_message_set_response(msg, "text/plain", SOUP_MEMORY_STATIC, "ok", 2);
}

// A listening loopback socket and its port.
struct Bound {
  int fd = -1;
  std::uint16_t port = 0;
};

Bound bind_loopback() {
  Bound b;
  b.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
  socklen_t len = sizeof addr;
  if (::bind(b.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(b.fd, 4) != 0 ||
      ::getsockname(b.fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    return {};
  b.port = ntohs(addr.sin_port);
  return b;
}

// One client connection that asks twice: how many answers came back, and
// the client's own port.
struct ClientRun {
  int answers = 0;
  std::uint16_t own_port = 0;
};

// Reads one answer of "ok" (a head ending in a blank line, then two bytes);
// false when the server closed or said nothing in time.
bool read_answer(int fd) {
  std::string got;
  char buf[512];
  for (;;) {
    const auto head_end = got.find("\r\n\r\n");
    if (head_end != std::string::npos && got.size() >= head_end + 4 + 2) return got.compare(head_end + 4, 2, "ok") == 0;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    got.append(buf, static_cast<std::size_t>(n));
  }
}

void ask_twice(std::uint16_t port, ClientRun& run) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  timeval wait{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    sockaddr_in own{};
    socklen_t len = sizeof own;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &len);
    run.own_port = ntohs(own.sin_port);
    const std::string request = "GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    for (int i = 0; i < 2; ++i) {
      if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) break;
      if (!read_answer(fd)) break;
      ++run.answers;
    }
  }
  ::close(fd);
}

// Hands one accepted connection to a fresh server, as the listener does
// (with or without the socket-pair anchor), and runs the server's loop on
// this thread until a client that asks twice on it is done.
struct Outcome {
  ClientRun client;
  std::vector<Seen> seen;
  bool anchored = false;
};

Outcome serve_one_connection(bool anchor) {
  Outcome out;
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  SoupServer* server = SOUP_SERVER(g_object_new(SOUP_TYPE_SERVER, nullptr));
  soup_server_add_handler(server, nullptr, record, &out.seen, nullptr);
  int pair[2] = {-1, -1};
  if (anchor && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0) {
    GSocket* end = g_socket_new_from_fd(pair[0], nullptr);
    out.anchored = end && soup_server_listen_socket(server, end, static_cast<SoupServerListenOptions>(0), nullptr);
    if (end) g_object_unref(end);
  }

  const Bound bound = bind_loopback();
  std::atomic<bool> done{false};
  std::thread client([&] {
    ask_twice(bound.port, out.client);
    done = true;
    g_main_context_wakeup(context);
  });
  const int accepted = ::accept4(bound.fd, nullptr, nullptr, SOCK_CLOEXEC);
  GSocket* socket = g_socket_new_from_fd(accepted, nullptr);
  GSocketConnection* stream = g_socket_connection_factory_create_connection(socket);
  GSocketAddress* local = g_socket_get_local_address(socket, nullptr);
  GSocketAddress* remote = g_socket_get_remote_address(socket, nullptr);
  soup_server_accept_iostream(server, G_IO_STREAM(stream), local, remote, nullptr);
  g_object_unref(local);
  g_object_unref(remote);
  g_object_unref(stream);
  g_object_unref(socket);
  while (!done) g_main_context_iteration(context, TRUE);
  client.join();

  soup_server_disconnect(server);
  g_object_unref(server);
  while (g_main_context_iteration(context, FALSE)) {
  }
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  ::close(bound.fd);
  if (pair[1] >= 0) ::close(pair[1]);
  return out;
}

// (a) Without a listening socket of its own the server closes a handed-over
// connection after its first answer; with the socket-pair anchor the same
// connection answers again. Should libsoup keep connections alive without
// one, the anchor can go; should the anchor stop working, every page call
// would pay a new connection.
TEST(SoupAssumptions, HandedConnectionsStayAliveOnlyWithAListenerOfItsOwn) {
  const Outcome bare = serve_one_connection(false);
  EXPECT_EQ(bare.client.answers, 1) << "a handed-over connection without a server listener was kept alive";

  const Outcome anchored = serve_one_connection(true);
  ASSERT_TRUE(anchored.anchored) << "libsoup refused one end of a socket pair as a listening socket";
  EXPECT_EQ(anchored.client.answers, 2) << "the socket-pair anchor no longer keeps the connection alive";
}

// (b) A message on a handed-over connection has no socket, and its remote
// address carries the client's own port, the key by which the listener finds
// the connection to close it.
TEST(SoupAssumptions, HandedConnectionsAreKnownByTheirPeerPortNotTheirSocket) {
  const Outcome out = serve_one_connection(true);
  ASSERT_EQ(out.seen.size(), 2u);
  ASSERT_NE(out.client.own_port, 0);
  for (const Seen& s : out.seen) {
    EXPECT_FALSE(s.had_socket) << "libsoup now gives the socket of a handed-over connection";
    EXPECT_EQ(s.peer_port, out.client.own_port) << "the remote address no longer names the client's port";
  }
}

}  // namespace
}  // namespace tolvy::shell::http
