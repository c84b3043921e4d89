#include "shell/http/listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "catalogue/answer_buffer.h"
#include "util/log.h"

namespace tolvy::shell::http {
namespace {

constexpr const char* kLoopback = "127.0.0.1";
constexpr int kListenBacklog = 128;
constexpr std::size_t kMaxBodyBytes = 64 * 1024 * 1024;
// A request must have arrived whole, headers and body, this long after its
// connection became ready for it; an idle kept-alive connection is closed
// after as long. Slow or silent clients cost a socket, never a thread.
constexpr guint kRequestTimeoutSeconds = 10;
// The most body one request gets parsed per turn of the event loop: a body
// of tiny chunks is read in slices, so one client never holds the loop.
constexpr std::size_t kBodyBytesPerTurn = 64 * 1024;
constexpr int kBodyChunksPerTurn = 256;
// Descriptors kept free of clients for the library, scans and file answers.
constexpr rlim_t kReservedDescriptors = 128;
// A connection refused for want of descriptors is retried this soon.
constexpr guint kAcceptRetryMs = 20;
constexpr int kAcceptsPerTurn = 64;
constexpr const char* kExchangeKey = "tolvy-exchange";

}  // namespace

struct Listener {
  // One client connection: when it came, and how many of its requests were
  // admitted and are not finished (a stream, a call waiting for its answer).
  // Only connections with none may be closed to make room for another.
  struct Conn {
    gint64 since = 0;
    int admitted = 0;
    guint16 port = 0;
  };

  GMainContext* context = nullptr;  // the thread's default; nullptr: the global one
  Gate gate;
  RouteHandler route;
  SoupServer* server = nullptr;
  GSocket* socket = nullptr;
  GSource* accepting = nullptr;
  GSource* accept_retry = nullptr;
  // Kept-alive connections waiting for their next request, with the timer
  // that closes each.
  std::map<GSocket*, GSource*> idle;
  // Every open client connection (the socket is not owned: its entry goes
  // when libsoup lets it go).
  std::map<GSocket*, Conn> conns;
  // The same sockets by their peer's port: libsoup gives a message no socket
  // for a connection it was handed (soup_server_accept_iostream), but the
  // peer's address; on loopback its port names the connection.
  std::map<guint16, GSocket*> by_port;
  std::size_t max_conns = 0;
};

namespace {

// What the listener keeps per request, attached to the message.
struct Exchange {
  Listener* listener = nullptr;
  SoupServerMessage* msg = nullptr;  // not owned: the message owns this
  GSocket* socket = nullptr;         // not owned: weak, the connection's
  GSource* timer = nullptr;          // not owned: the context holds it while attached
  std::size_t turn_bytes = 0;
  int turn_chunks = 0;
  bool finished = false;
  bool admitted = false;
  std::string route;  // the path below the capability prefix, still encoded
  std::string body;   // kept only for admitted requests
  std::size_t body_bytes = 0;
  bool too_large = false;
  ~Exchange() {
    if (timer) g_source_destroy(timer);
  }
};

Exchange* exchange_of(SoupServerMessage* msg) {
  return static_cast<Exchange*>(g_object_get_data(G_OBJECT(msg), kExchangeKey));
}

// A timer (`source`) attached to the listener's context, which owns it while
// it runs; g_source_destroy cancels it.
GSource* add_timer(Listener& l, GSource* source, GSourceFunc fn, gpointer data, GDestroyNotify notify = nullptr) {
  g_source_set_callback(source, fn, data, notify);
  g_source_attach(source, l.context);
  g_source_unref(source);
  return source;
}

void stop_timer(Exchange* x) {
  if (x && x->timer) {
    g_source_destroy(x->timer);
    x->timer = nullptr;
  }
}

// Ends a connection at once (a reset when bytes wait unread, so a client
// still sending stops); libsoup then finishes the message on it.
void drop_socket(GSocket* socket) {
  if (socket) g_socket_close(socket, nullptr);
}

guint16 port_of(GSocketAddress* address) {
  return address && G_IS_INET_SOCKET_ADDRESS(address) ? g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(address))
                                                      : 0;
}

// The socket of the connection `msg` came on; nullptr once it is gone.
GSocket* socket_of(Listener& l, SoupServerMessage* msg) {
  const auto it = l.by_port.find(port_of(soup_server_message_get_remote_address(msg)));
  return it == l.by_port.end() ? nullptr : it->second;
}

int header_count(SoupServerMessage* msg, const char* name) {
  SoupMessageHeadersIter it;
  soup_message_headers_iter_init(&it, soup_server_message_get_request_headers(msg));
  const char* key = nullptr;
  const char* value = nullptr;
  int n = 0;
  while (soup_message_headers_iter_next(&it, &key, &value)) {
    if (g_ascii_strcasecmp(key, name) == 0) ++n;
  }
  return n;
}

// ---- one request --------------------------------------------------------------

// The handler that runs once a request was read whole. A refused request
// was answered already and never gets here.
void on_request(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer data) {
  Listener& l = *static_cast<Listener*>(data);
  Exchange* x = exchange_of(msg);
  if (!x || x->too_large || !x->admitted) return;
  l.route(msg, x->route, x->body);
}

// Every body is counted as it arrives, whatever its framing, and kept only
// for an admitted request; past the bound it is not read any further.
void on_got_chunk(SoupServerMessage* msg, GBytes* chunk, gpointer) {
  Exchange* x = exchange_of(msg);
  if (!x || x->too_large) return;
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(chunk, &size));
  x->body_bytes += size;
  if (x->body_bytes > kMaxBodyBytes) {
    x->too_large = true;
    std::string().swap(x->body);
    drop_connection(msg);
    return;
  }
  if (x->admitted) x->body.append(data, size);
  // libsoup reads on while bytes wait; a slice at a time it yields the
  // loop to everyone else (the unpause resumes from an idle source).
  x->turn_bytes += size;
  x->turn_chunks += 1;
  if (x->turn_bytes >= kBodyBytesPerTurn || x->turn_chunks >= kBodyChunksPerTurn) {
    x->turn_bytes = 0;
    x->turn_chunks = 0;
    soup_server_message_pause(msg);
    soup_server_message_unpause(msg);
  }
}

// Refuses a declared body past the bound at once: its bytes are never read,
// so libsoup cannot answer; the answer goes straight onto the socket, which
// then closes.
void refuse_too_large(Listener& l, SoupServerMessage* msg) {
  static constexpr std::string_view kAnswer =
      "HTTP/1.1 413 Payload Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  if (GSocket* s = socket_of(l, msg)) {
    (void)g_socket_send(s, kAnswer.data(), kAnswer.size(), nullptr, nullptr);
  }
  drop_connection(msg);
}

// The gate: refuses (403) or redirects (308) a request it does not admit; an
// admitted one gets the host's own headers and the route below the prefix.
void admit_request(Listener& l, SoupServerMessage* msg, Exchange& x, const char* path) {
  SoupMessageHeaders* response = soup_server_message_get_response_headers(msg);
  RequestFacts facts;
  facts.host = request_header(msg, "Host").value_or("");
  facts.origin = request_header(msg, "Origin");
  facts.fetch_site = request_header(msg, "Sec-Fetch-Site");
  facts.authorization = request_header(msg, "Authorization");
  facts.repeated = header_count(msg, "Host") > 1 || header_count(msg, "Origin") > 1;
  facts.path = path ? path : "";
  // The target as parsed: from an absolute-form request line when one was
  // sent, else from the Host field.
  if (GUri* uri = soup_server_message_get_uri(msg)) {
    const char* host = g_uri_get_host(uri);
    facts.target_authority = std::string(host ? host : "") + ":" + std::to_string(g_uri_get_port(uri));
  }
  const Admission admission = admit(l.gate, facts);
  if (admission.verdict == Verdict::Refused) return respond(msg, 403, kTextType, "Forbidden");
  if (admission.verdict == Verdict::AddSlash) {
    soup_message_headers_replace(response, "Location", capability_prefix(l.gate).c_str());
    return respond(msg, 308, kTextType, "");
  }
  soup_message_headers_replace(response, "X-Content-Type-Options", "nosniff");
  soup_message_headers_replace(response, "Cache-Control", "no-store");
  x.admitted = true;
  x.route = admission.route;
  if (auto c = l.conns.find(x.socket); c != l.conns.end()) c->second.admitted += 1;
}

// Runs once the headers are in, before any body is read: the size bound of a
// declared body, the counting of every body, and the gate.
void on_headers(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer data) {
  Listener& l = *static_cast<Listener*>(data);
  Exchange* x = exchange_of(msg);
  if (!x) {
    drop_socket(socket_of(l, msg));
    return;
  }
  SoupMessageHeaders* request = soup_server_message_get_request_headers(msg);
  if (soup_message_headers_get_encoding(request) == SOUP_ENCODING_CONTENT_LENGTH &&
      soup_message_headers_get_content_length(request) > static_cast<goffset>(kMaxBodyBytes)) {
    x->too_large = true;
    return refuse_too_large(l, msg);
  }
  soup_message_body_set_accumulate(soup_server_message_get_request_body(msg), FALSE);
  g_signal_connect(msg, "got-chunk", G_CALLBACK(on_got_chunk), nullptr);
  SoupMessageHeaders* response = soup_server_message_get_response_headers(msg);
  soup_message_headers_replace(response, "Referrer-Policy", "no-referrer");
  if (l.gate.page_origin) {
    // The page lives on another origin: every answer, a refusal too, is
    // readable by it and by no other page.
    soup_message_headers_replace(response, "Access-Control-Allow-Origin", l.gate.page_origin->c_str());
    soup_message_headers_replace(response, "Access-Control-Expose-Headers",
                                 "Accept-Ranges, Content-Range, Content-Length");
  }
  admit_request(l, msg, *x, path);
}

gboolean on_request_timeout(gpointer data) {
  auto* x = static_cast<Exchange*>(data);
  x->timer = nullptr;
  drop_connection(x->msg);
  return G_SOURCE_REMOVE;
}

// ---- kept-alive connections -----------------------------------------------------

struct IdleWait {
  Listener* listener;
  GSocket* socket;  // owned reference
  GSource* watch;   // owned: notices the client closing meanwhile
};

void cancel_idle(Listener& l, GSocket* socket) {
  auto it = l.idle.find(socket);
  if (it == l.idle.end()) return;
  g_source_destroy(it->second);  // its destroy notify erases the entry
}

// While a kept-alive connection waits, libsoup does not read it, so it would
// not see the client leave: a peek does, and the descriptor goes at once.
gboolean on_idle_readable(GSocket* socket, GIOCondition, gpointer) {
  char byte = 0;
  const ssize_t n = ::recv(g_socket_get_fd(socket), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return G_SOURCE_CONTINUE;
  // Bytes of the next request are libsoup's to read; an end or an error
  // closes the connection.
  if (n <= 0) drop_socket(socket);
  return G_SOURCE_REMOVE;
}

// A kept-alive connection waits for its next request; libsoup starts that
// request only once bytes arrive, so the wait has a timer of its own.
void start_idle(Listener& l, GSocket* socket) {
  if (!socket || g_socket_is_closed(socket)) return;
  cancel_idle(l, socket);
  GSource* watch = g_socket_create_source(socket, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), nullptr);
  // A socket source calls back with the socket and the condition.
  g_source_set_callback(watch, G_SOURCE_FUNC(on_idle_readable), nullptr, nullptr);
  g_source_attach(watch, l.context);
  auto* wait = new IdleWait{&l, G_SOCKET(g_object_ref(socket)), watch};
  l.idle[socket] = add_timer(
      l, g_timeout_source_new_seconds(kRequestTimeoutSeconds),
      [](gpointer data) -> gboolean {
        drop_socket(static_cast<IdleWait*>(data)->socket);
        return G_SOURCE_REMOVE;
      },
      wait,
      [](gpointer data) {
        auto* w = static_cast<IdleWait*>(data);
        w->listener->idle.erase(w->socket);
        g_source_destroy(w->watch);
        g_source_unref(w->watch);
        g_object_unref(w->socket);
        delete w;
      });
}

void on_message_finished(SoupServerMessage* msg, gpointer data) {
  Listener& l = *static_cast<Listener*>(data);
  Exchange* x = exchange_of(msg);
  if (!x) return;
  x->finished = true;
  stop_timer(x);
  if (x->admitted) {
    if (auto c = l.conns.find(x->socket); c != l.conns.end()) c->second.admitted -= 1;
  }
  // The connection's socket, while it is still open.
  start_idle(l, socket_of(l, msg));
}

void on_request_started(SoupServer*, SoupServerMessage* msg, gpointer data) {
  Listener& l = *static_cast<Listener*>(data);
  auto* x = new Exchange;
  x->listener = &l;
  x->msg = msg;
  if (GSocket* s = socket_of(l, msg)) {
    x->socket = s;
    cancel_idle(l, s);
  }
  g_object_set_data_full(G_OBJECT(msg), kExchangeKey, x, [](gpointer p) { delete static_cast<Exchange*>(p); });
  x->timer = add_timer(l, g_timeout_source_new_seconds(kRequestTimeoutSeconds), on_request_timeout, x);
  g_signal_connect(msg, "finished", G_CALLBACK(on_message_finished), &l);
}

void on_request_read(SoupServer*, SoupServerMessage* msg, gpointer) { stop_timer(exchange_of(msg)); }

// ---- connections ----------------------------------------------------------

// How many clients may hold a descriptor at once: the process's limit less
// what is open now and a reserve for the library, scans and file answers.
std::size_t connection_budget() {
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return 65536;
  rlim_t open_now = 0;
  if (GDir* dir = g_dir_open("/proc/self/fd", 0, nullptr)) {
    while (g_dir_read_name(dir)) ++open_now;
    g_dir_close(dir);
  }
  const rlim_t used = open_now + kReservedDescriptors;
  return lim.rlim_cur > used + 16 ? static_cast<std::size_t>(lim.rlim_cur - used) : 16;
}

// Closes the oldest connection with no admitted request in flight (a silent
// or half-sent one, or a kept-alive one between requests); false when every
// connection is busy with the page.
bool evict_one(Listener& l) {
  GSocket* victim = nullptr;
  gint64 since = G_MAXINT64;
  for (const auto& [socket, conn] : l.conns) {
    if (conn.admitted == 0 && conn.since < since && !g_socket_is_closed(socket)) {
      victim = socket;
      since = conn.since;
    }
  }
  if (!victim) return false;
  drop_socket(victim);
  return true;
}

void forget_connection(gpointer data, GObject* gone) {
  auto* l = static_cast<Listener*>(data);
  auto* socket = reinterpret_cast<GSocket*>(gone);
  if (auto it = l->conns.find(socket); it != l->conns.end()) {
    auto by_port = l->by_port.find(it->second.port);
    if (by_port != l->by_port.end() && by_port->second == socket) l->by_port.erase(by_port);
    l->conns.erase(it);
  }
}

void start_accepting(Listener& l);

gboolean on_accept_retry(gpointer data) {
  auto* l = static_cast<Listener*>(data);
  l->accept_retry = nullptr;
  start_accepting(*l);
  return G_SOURCE_REMOVE;
}

// Hands an accepted socket to libsoup and tracks it until libsoup lets go.
void serve_connection(Listener& l, GSocket* socket) {
  g_socket_set_option(socket, IPPROTO_TCP, TCP_NODELAY, TRUE, nullptr);
  GSocketAddress* peer = g_socket_get_remote_address(socket, nullptr);
  const guint16 port = port_of(peer);
  if (peer) g_object_unref(peer);
  l.conns[socket] = Listener::Conn{g_get_monotonic_time(), 0, port};
  l.by_port[port] = socket;
  g_object_weak_ref(G_OBJECT(socket), forget_connection, &l);
  GSocketConnection* stream = g_socket_connection_factory_create_connection(socket);
  GSocketAddress* local = g_socket_get_local_address(socket, nullptr);
  GSocketAddress* remote = g_socket_get_remote_address(socket, nullptr);
  GError* error = nullptr;
  if (!soup_server_accept_iostream(l.server, G_IO_STREAM(stream), local, remote, &error)) {
    g_socket_close(socket, nullptr);
    g_clear_error(&error);
  }
  if (local) g_object_unref(local);
  if (remote) g_object_unref(remote);
  g_object_unref(stream);
  g_object_unref(socket);
}

// Accepts what waits, a few at a time. Out of descriptors, or past the
// budget, the oldest idle connection makes room; when none can, accepting
// pauses for a moment instead of stopping: libsoup's own listener gives up
// for good on the first failed accept.
gboolean on_acceptable(GSocket* socket, GIOCondition, gpointer data) {
  Listener& l = *static_cast<Listener*>(data);
  for (int i = 0;; ++i) {
    // The rest waits for the next turn, after everyone else.
    if (i == kAcceptsPerTurn) return G_SOURCE_CONTINUE;
    if (l.conns.size() >= l.max_conns && !evict_one(l)) break;
    GError* error = nullptr;
    GSocket* client = g_socket_accept(socket, nullptr, &error);
    if (client) {
      serve_connection(l, client);
      continue;
    }
    const bool would_block = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK);
    g_clear_error(&error);
    if (would_block) return G_SOURCE_CONTINUE;
    // Most likely out of descriptors: free one and come back.
    evict_one(l);
    break;
  }
  l.accepting = nullptr;
  l.accept_retry = add_timer(l, g_timeout_source_new(kAcceptRetryMs), on_accept_retry, &l);
  return G_SOURCE_REMOVE;
}

void start_accepting(Listener& l) {
  GSource* source = g_socket_create_source(l.socket, G_IO_IN, nullptr);
  g_source_set_callback(source, G_SOURCE_FUNC(on_acceptable), &l, nullptr);
  g_source_attach(source, l.context);
  l.accepting = source;
  g_source_unref(source);
}

// libsoup keeps a connection alive between requests only while the server
// has a listener of its own; ours accepts by itself (above), so libsoup gets
// one end of a socket pair that never has anything to accept.
void anchor_keep_alive(SoupServer* server) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return;
  GError* error = nullptr;
  GSocket* anchor = g_socket_new_from_fd(pair[0], &error);
  if (!anchor || !soup_server_listen_socket(server, anchor, static_cast<SoupServerListenOptions>(0), &error)) {
    log_line(std::string("tolvy: connections will not be kept alive: ") + (error ? error->message : "no anchor"));
    g_clear_error(&error);
    if (anchor) g_object_unref(anchor);
    else ::close(pair[0]);
    ::close(pair[1]);
    return;
  }
  // Both ends stay open for the life of the server.
  g_object_unref(anchor);
}

}  // namespace

Result<BoundSocket> bind_loopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return err(std::strerror(errno));
  int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, kLoopback, &addr.sin_addr);
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, kListenBacklog) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    const int e = errno;
    ::close(fd);
    return err(std::strerror(e));
  }
  return BoundSocket{fd, ntohs(addr.sin_port)};
}

Listener* start_listener(BoundSocket bound, ListenerSetup setup) {
  auto* l = new Listener;
  l->context = g_main_context_get_thread_default();
  l->gate = Gate{make_token(), bound.port, std::move(setup.page_origin)};
  l->route = std::move(setup.route);
  // Paths are routed as they came, decoded only where a route takes a name.
  l->server = SOUP_SERVER(g_object_new(SOUP_TYPE_SERVER, "raw-paths", TRUE, nullptr));
  soup_server_add_early_handler(l->server, nullptr, on_headers, l, nullptr);
  soup_server_add_handler(l->server, nullptr, on_request, l, nullptr);
  g_signal_connect(l->server, "request-started", G_CALLBACK(on_request_started), l);
  g_signal_connect(l->server, "request-read", G_CALLBACK(on_request_read), nullptr);
  // A descriptor that is a bound, listening TCP socket always makes one.
  l->socket = g_socket_new_from_fd(bound.fd, nullptr);
  g_socket_set_blocking(l->socket, FALSE);
  anchor_keep_alive(l->server);
  l->max_conns = connection_budget();
  start_accepting(*l);
  return l;
}

void stop_listener(Listener& l) {
  if (l.accepting) g_source_destroy(l.accepting);
  if (l.accept_retry) g_source_destroy(l.accept_retry);
  l.accepting = nullptr;
  l.accept_retry = nullptr;
  g_socket_close(l.socket, nullptr);
  for (const auto& [socket, conn] : l.conns) drop_socket(socket);
}

const Gate& listener_gate(const Listener& l) { return l.gate; }

void drop_connection(SoupServerMessage* msg) {
  Exchange* x = exchange_of(msg);
  if (x && x->listener) drop_socket(socket_of(*x->listener, msg));
}

bool exchange_finished(SoupServerMessage* msg) {
  const Exchange* x = exchange_of(msg);
  return !x || x->finished;
}

void respond(SoupServerMessage* msg, int status, const char* type, const std::string& body) {
  soup_server_message_set_status(msg, static_cast<guint>(status), nullptr);
  soup_server_message_set_response(msg, type, SOUP_MEMORY_COPY, body.data(), body.size());
}

GBytes* bytes_of(catalogue::JsonText text) {
  if (text.is_block()) {
    std::size_t size = 0;
    char* block = text.release_block(size);
    return g_bytes_new_take(block, size);
  }
  auto* owned = new catalogue::JsonText(std::move(text));
  const std::string_view view = owned->view();
  return g_bytes_new_with_free_func(view.data(), view.size(),
                                    [](gpointer p) { delete static_cast<catalogue::JsonText*>(p); }, owned);
}

void respond_moved(SoupServerMessage* msg, int status, const char* type, catalogue::JsonText text) {
  soup_server_message_set_status(msg, static_cast<guint>(status), nullptr);
  soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Content-Type", type);
  GBytes* bytes = bytes_of(std::move(text));
  SoupMessageBody* body = soup_server_message_get_response_body(msg);
  soup_message_body_truncate(body);
  soup_message_body_append_bytes(body, bytes);
  g_bytes_unref(bytes);
}

std::optional<std::string> request_header(SoupServerMessage* msg, const char* name) {
  const char* v = soup_message_headers_get_one(soup_server_message_get_request_headers(msg), name);
  if (!v) return std::nullopt;
  return std::string(v);
}

std::optional<std::string> decoded(std::string_view encoded) {
  const std::string text(encoded);
  char* plain = g_uri_unescape_string(text.c_str(), nullptr);
  if (!plain) return std::nullopt;
  std::string out(plain);
  g_free(plain);
  return out;
}

}  // namespace tolvy::shell::http
