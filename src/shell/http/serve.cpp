#include "shell/http/serve.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <map>
#include <mutex>
#include <set>

#include <libsoup/soup.h>
#include <nlohmann/json.hpp>

#include "commands/dispatch.h"
#include "paths/absolute.h"
#include "shell/host/assets.h"
#include "shell/host/command_thread.h"
#include "shell/host/config.h"
#include "shell/host/embedded.h"
#include "shell/host/event_queue.h"
#include "shell/host/file_responder.h"
#include "shell/host/ipc.h"
#include "shell/host/json_depth.h"
#include "shell/host/mime.h"
#include "shell/host/platform_slot.h"
#include "shell/http/dialogs.h"
#include "shell/http/gate.h"
#include "shell/http/window_model.h"
#include "shell/linux/services.h"
#include "util/log.h"

namespace tolvy::shell::http {
namespace {

using nlohmann::json;

constexpr const char* kLoopback = "127.0.0.1";
constexpr int kListenBacklog = 128;
constexpr std::size_t kMaxBodyBytes = 64 * 1024 * 1024;
constexpr std::size_t kAssetChunkBytes = 256 * 1024;
constexpr guint kStreamPingSeconds = 15;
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
constexpr const char* kBridgePath = "/__tolvy/bridge.js";
// Relative, so that it resolves under the capability prefix the page came by.
constexpr const char* kBridgeSrc = "__tolvy/bridge.js";
constexpr const char* kAssetPrefix = "/__tolvy/asset/";
constexpr const char* kIpcPrefix = "/ipc/";
constexpr const char* kDialogPrefix = "/dialog/";
constexpr const char* kEventsPath = "/events";
constexpr const char* kJsonType = "application/json";
constexpr const char* kTextType = "text/plain; charset=utf-8";
constexpr const char* kAddFolder = "add_folder";
constexpr const char* kFolderPrompt = "Choose a folder to add to the library";
constexpr const char* kStartFailed = "Не удалось запустить приложение (локальный HTTP-хост Tolvy)";

std::string json_text(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

json folder_request() {
  json req = json::object();
  req["kind"] = "folder";
  req["title"] = kFolderPrompt;
  return req;
}

std::string message_level(MessageKind kind) {
  switch (kind) {
    case MessageKind::Warning: return "warning";
    case MessageKind::Error: return "error";
    case MessageKind::Info: break;
  }
  return "info";
}

// The core's side of the loopback host.
class ServePlatform : public Platform {
 public:
  ServePlatform(EventQueue& events, DialogBroker& dialogs, WindowModel& window)
      : events_(events), dialogs_(dialogs), window_(window) {}

  void emit(const std::string& event, const std::string& payload_json) override {
    events_.push(event, payload_json);
  }
  std::optional<std::string> pick_folder() override {
    {
      std::lock_guard<std::mutex> l(handoff_mutex_);
      if (handoff_) {
        std::optional<std::string> picked = std::move(*handoff_);
        handoff_.reset();
        handoff_cv_.notify_all();
        return picked;
      }
    }
    return picked_folder(dialogs_.ask(folder_request()));
  }
  static std::optional<std::string> picked_folder(const std::optional<json>& answer) {
    if (!answer || !answer->is_string() || answer->get<std::string>().empty()) return std::nullopt;
    return answer->get<std::string>();
  }
  bool ask(const std::string& title, const std::string& message, MessageKind kind) override {
    json req = json::object();
    req["kind"] = "message";
    req["title"] = title;
    req["message"] = message;
    req["level"] = message_level(kind);
    req["okLabel"] = "Yes";
    req["cancelLabel"] = "No";
    auto answer = dialogs_.ask(req);
    return answer && answer->is_boolean() && answer->get<bool>();
  }
  Status trash(const std::string& path) override { return trash_path(path); }
  Status reveal(const std::vector<std::string>& paths) override { return reveal_paths(paths); }
  Status open_url(const std::string& url) override { return shell::open_url(url); }
  Status show_properties(const std::string& path) override { return shell::show_properties(path); }
  Status set_window_theme(WindowTheme theme) override {
    window_.set_theme(theme);
    return {};
  }

  // Runs `start` (which starts add_folder) with the folder the page already
  // picked: the command's own call of pick_folder takes it instead of asking
  // again. Waits, briefly, until it was taken, so that each answer reaches
  // the call it belongs to. On the command thread.
  void with_picked_folder(std::optional<std::string> picked, const std::function<void()>& start) {
    std::unique_lock<std::mutex> l(handoff_mutex_);
    handoff_ = std::move(picked);
    l.unlock();
    start();
    l.lock();
    if (!handoff_cv_.wait_for(l, std::chrono::seconds(2), [this] { return !handoff_.has_value(); })) {
      handoff_.reset();
    }
  }

 private:
  std::mutex handoff_mutex_;
  std::condition_variable handoff_cv_;
  std::optional<std::optional<std::string>> handoff_;
  EventQueue& events_;
  DialogBroker& dialogs_;
  WindowModel& window_;
};

// The page's side: window operations on the pretend window, message boxes
// through the browser.
class ServeBackend : public HostBackend {
 public:
  ServeBackend(DialogBroker& dialogs, WindowModel& window) : dialogs_(dialogs), window_(window) {}

  Result<json> window_op(const std::string& op, const json& args) override {
    return window_.op(op, args);
  }
  static json message_request(const MessageBoxRequest& r) {
    json req = json::object();
    req["kind"] = "message";
    req["title"] = r.title;
    req["message"] = r.message;
    req["level"] = r.kind;
    req["okLabel"] = r.ok_label;
    req["cancelLabel"] = r.cancel_label;
    return req;
  }
  Result<std::string> message_box(const MessageBoxRequest& r) override {
    auto answer = dialogs_.ask(message_request(r));
    bool ok = answer && answer->is_boolean() && answer->get<bool>();
    if (ok || r.cancel_label.empty()) return r.ok_label;
    return r.cancel_label;
  }
  // Waits as an entry of the broker, holding no thread.
  void message_box_async(const MessageBoxRequest& r, std::function<void(Result<std::string>)> done) override {
    dialogs_.ask_async(message_request(r), [r, done = std::move(done)](std::optional<json> answer) {
      const bool ok = answer && answer->is_boolean() && answer->get<bool>();
      done(ok || r.cancel_label.empty() ? r.ok_label : r.cancel_label);
    });
  }
  Status start_drag(const std::vector<std::string>&, const std::string&) override {
    return err("Dragging files out of the window is not available in a browser");
  }

 private:
  DialogBroker& dialogs_;
  WindowModel& window_;
};

// The entry document with the bridge loaded before any of the page's scripts.
std::string with_bridge(std::string html) {
  const std::string tag = std::string("<script src=\"") + kBridgeSrc + "\"></script>";
  std::string lower = html;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  auto head = lower.find("<head");
  auto close = head == std::string::npos ? std::string::npos : lower.find('>', head);
  if (close == std::string::npos) return tag + html;
  return html.insert(close + 1, tag);
}

std::string sse_frame(const std::string& name, const std::string& data,
                      std::optional<std::uint64_t> id) {
  std::string out = "event: ";
  for (char c : name) {
    if (c != '\r' && c != '\n') out += c;
  }
  out += "\n";
  if (id) out += "id: " + std::to_string(*id) + "\n";
  std::size_t start = 0;
  while (true) {
    auto nl = data.find('\n', start);
    out += "data: " + data.substr(start, nl == std::string::npos ? std::string::npos : nl - start) + "\n";
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return out + "\n";
}

std::optional<std::uint64_t> dialog_id_of(const QueuedEvent& e) {
  if (e.name != kDialogEvent) return std::nullopt;
  json j = json::parse(e.payload_json, nullptr, false);
  if (j.is_object() && j.contains("id") && j.at("id").is_number_unsigned()) return j.at("id").get<std::uint64_t>();
  return std::nullopt;
}


// ---- one request on the main loop -------------------------------------------

// What the host keeps per request, attached to the message.
struct Exchange {
  SoupServerMessage* msg = nullptr;  // not owned: the message owns this
  GSocket* socket = nullptr;         // not owned: weak, the connection's
  guint timer = 0;
  guint resume = 0;                  // the body's next slice, when paused
  std::size_t turn_bytes = 0;
  int turn_chunks = 0;
  bool finished = false;
  bool admitted = false;
  std::string route;  // the path below the capability prefix, still encoded
  std::string body;   // kept only for admitted requests
  std::size_t body_bytes = 0;
  bool too_large = false;
  ~Exchange() {
    if (timer) g_source_remove(timer);
    if (resume) g_source_remove(resume);
  }
};

constexpr const char* kExchangeKey = "tolvy-exchange";

Exchange* exchange_of(SoupServerMessage* msg) {
  return static_cast<Exchange*>(g_object_get_data(G_OBJECT(msg), kExchangeKey));
}

void stop_timer(Exchange* x) {
  if (x && x->timer) {
    g_source_remove(x->timer);
    x->timer = 0;
  }
}

// Ends a connection at once (a reset when bytes wait unread, so a client
// still sending stops); libsoup then finishes the message on it.
void drop_socket(GSocket* socket) {
  if (socket) g_socket_close(socket, nullptr);
}

// The open client sockets by their port: libsoup gives a message no socket
// for a connection it was handed (soup_server_accept_iostream), but the
// peer's address; on loopback its port names the connection. Main loop only.
std::map<guint16, GSocket*>& sockets_by_port() {
  static auto* sockets = new std::map<guint16, GSocket*>();
  return *sockets;
}

guint16 port_of(GSocketAddress* address) {
  return address && G_IS_INET_SOCKET_ADDRESS(address) ? g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(address))
                                                      : 0;
}

// The socket of the connection `msg` came on; nullptr once it is gone.
GSocket* socket_of(SoupServerMessage* msg) {
  const auto it = sockets_by_port().find(port_of(soup_server_message_get_remote_address(msg)));
  return it == sockets_by_port().end() ? nullptr : it->second;
}

void drop_connection(SoupServerMessage* msg) { drop_socket(socket_of(msg)); }

void respond(SoupServerMessage* msg, int status, const char* type, const std::string& body) {
  soup_server_message_set_status(msg, static_cast<guint>(status), nullptr);
  soup_server_message_set_response(msg, type, SOUP_MEMORY_COPY, body.data(), body.size());
}

void respond_json(SoupServerMessage* msg, int status, const std::string& text) {
  respond(msg, status, kJsonType, text);
}

// A command's answer, handed over without a copy: the file list can be tens
// of megabytes. Its block from malloc goes to libsoup as it is (g_free is
// free); any other text is kept alive until libsoup lets go of it.
void respond_moved(SoupServerMessage* msg, int status, util::JsonText text) {
  soup_server_message_set_status(msg, static_cast<guint>(status), nullptr);
  soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Content-Type", kJsonType);
  GBytes* bytes = nullptr;
  if (text.is_block()) {
    std::size_t size = 0;
    char* block = text.release_block(size);
    bytes = g_bytes_new_take(block, size);
  } else {
    auto* owned = new std::string(std::move(text));
    bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                       [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  }
  SoupMessageBody* body = soup_server_message_get_response_body(msg);
  soup_message_body_truncate(body);
  soup_message_body_append_bytes(body, bytes);
  g_bytes_unref(bytes);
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

std::optional<std::string> request_header(SoupServerMessage* msg, const char* name) {
  const char* v = soup_message_headers_get_one(soup_server_message_get_request_headers(msg), name);
  if (!v) return std::nullopt;
  return std::string(v);
}

// A percent-decoded path piece; nullopt when it does not decode.
std::optional<std::string> decoded(std::string_view encoded) {
  const std::string text(encoded);
  char* plain = g_uri_unescape_string(text.c_str(), nullptr);
  if (!plain) return std::nullopt;
  std::string out(plain);
  g_free(plain);
  return out;
}

// Runs `fn` on the main loop, from any thread.
void on_main(std::function<void()> fn) {
  auto* task = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      task, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// ---- the event stream -------------------------------------------------------

struct Host;

// One server-sent-events stream. A chunk is handed to libsoup only once the
// one before it was written, so a reader that stops reading leaves its events
// in the bounded queue, not in the host's memory.
struct Stream {
  Host* host = nullptr;
  SoupServerMessage* msg = nullptr;
  std::uint64_t reader = 0;
  guint ping = 0;
  bool writing = false;
  // Dialogs sent when the stream opened; their events in the queue are not
  // sent again.
  std::set<std::uint64_t> dialogs_sent;
};

// One client connection: when it came, and how many of its requests were
// admitted and are not finished (a stream, a call waiting for its answer).
// Only connections with none may be closed to make room for another.
struct Conn {
  gint64 since = 0;
  int admitted = 0;
  guint16 port = 0;
};

// ---- the host ---------------------------------------------------------------

struct Host {
  App& app;
  EventQueue& events;
  DialogBroker& dialogs;
  ServePlatform& platform;
  ServeBackend& backend;
  CommandThread& commands;
  Gate gate;
  std::string csp;
  std::set<Stream*> streams;
  std::atomic<bool> flush_queued{false};
  // Kept-alive connections waiting for their next request, with the timer
  // that closes each.
  std::map<GSocket*, guint> idle;
  // Every open client connection (the socket is not owned: its entry goes
  // when libsoup lets it go).
  std::map<GSocket*, Conn> conns;
  std::size_t max_conns = 0;
  SoupServer* server = nullptr;
  GSocket* listener = nullptr;
  GSource* accepting = nullptr;
  guint accept_retry = 0;
};

void send_chunk(Stream* st, const std::string& chunk) {
  soup_message_body_append(soup_server_message_get_response_body(st->msg), SOUP_MEMORY_COPY, chunk.data(),
                           chunk.size());
  st->writing = true;
  soup_server_message_unpause(st->msg);
}

// What one write of a stream carries at most: a reader that stops reading
// leaves the rest in the queue, where its bound applies.
constexpr std::size_t kStreamChunkBytes = 1024 * 1024;

void flush_stream(Stream* st) {
  if (st->host->events.dropped(st->reader)) {
    // Too far behind: the events it missed are gone, so the stream ends
    // and the page reconnects.
    drop_connection(st->msg);
    return;
  }
  if (st->writing) return;
  std::string chunk;
  for (const QueuedEvent& e : st->host->events.take(st->reader, std::chrono::milliseconds(0), kStreamChunkBytes)) {
    const auto dialog = dialog_id_of(e);
    if (dialog && st->dialogs_sent.erase(*dialog)) continue;
    chunk += sse_frame(e.name, e.payload_json, dialog);
  }
  if (!chunk.empty()) send_chunk(st, chunk);
}

void on_stream_wrote(SoupServerMessage*, gpointer data) {
  auto* st = static_cast<Stream*>(data);
  st->writing = false;
  flush_stream(st);
}

gboolean on_stream_ping(gpointer data) {
  auto* st = static_cast<Stream*>(data);
  if (!st->writing) send_chunk(st, ": ping\n\n");
  return G_SOURCE_CONTINUE;
}

void on_stream_finished(SoupServerMessage* msg, gpointer data) {
  auto* st = static_cast<Stream*>(data);
  g_signal_handlers_disconnect_by_data(msg, st);
  if (st->ping) g_source_remove(st->ping);
  st->host->events.detach(st->reader);
  st->host->streams.erase(st);
  delete st;
}

void open_stream(Host& host, SoupServerMessage* msg) {
  auto* st = new Stream;
  st->host = &host;
  st->msg = msg;
  st->reader = host.events.attach();
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
  soup_message_headers_set_encoding(headers, SOUP_ENCODING_CHUNKED);
  soup_message_headers_replace(headers, "Content-Type", "text/event-stream");
  soup_message_body_set_accumulate(soup_server_message_get_response_body(msg), FALSE);
  soup_server_message_set_status(msg, 200, nullptr);
  host.streams.insert(st);
  g_signal_connect(msg, "wrote-chunk", G_CALLBACK(on_stream_wrote), st);
  g_signal_connect(msg, "finished", G_CALLBACK(on_stream_finished), st);
  st->ping = g_timeout_add_seconds(kStreamPingSeconds, on_stream_ping, st);
  // A page that connects late still gets the questions that wait.
  std::string chunk = ": connected\n\n";
  for (const auto& [id, text] : host.dialogs.pending()) {
    chunk += sse_frame(kDialogEvent, text, id);
    st->dialogs_sent.insert(id);
  }
  send_chunk(st, chunk);
}

// ---- files --------------------------------------------------------------------

// The planned answer and how much of it libsoup was given so far; the next
// piece goes out once libsoup wrote the one before.
struct AssetBody {
  FileResponse file;
  std::uint64_t offset = 0;
};

void send_next_piece(SoupServerMessage* msg, AssetBody* body) {
  const RangeAnswer& plan = body->file.plan();
  if (body->offset >= plan.content_length) return;
  std::string piece(kAssetChunkBytes, '\0');
  const ssize_t n = read_body(body->file, body->offset, piece.data(), piece.size());
  if (n <= 0) {
    // The file shrank or failed under us.
    drop_connection(msg);
    return;
  }
  piece.resize(static_cast<std::size_t>(n));
  body->offset += piece.size();
  SoupMessageBody* out = soup_server_message_get_response_body(msg);
  soup_message_body_append(out, SOUP_MEMORY_COPY, piece.data(), piece.size());
  if (body->offset >= plan.content_length) soup_message_body_complete(out);
  soup_server_message_unpause(msg);
}

void on_asset_wrote(SoupServerMessage* msg, gpointer data) { send_next_piece(msg, static_cast<AssetBody*>(data)); }

void serve_file(SoupServerMessage* msg, const std::string& path) {
  const std::optional<std::string> range = request_header(msg, "Range");
  auto file = open_file_response(path, range ? std::optional<std::string_view>(*range) : std::nullopt);
  if (!file) {
    respond(msg, 404, kTextType, "Not Found");
    return;
  }
  auto* body = new AssetBody{std::move(*file)};
  g_object_set_data_full(G_OBJECT(msg), "tolvy-asset", body, [](gpointer p) { delete static_cast<AssetBody*>(p); });
  const RangeAnswer& plan = body->file.plan();
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
  for (const auto& [k, v] : plan.headers) {
    if (k != "Content-Type") soup_message_headers_replace(headers, k.c_str(), v.c_str());
  }
  soup_server_message_set_status(msg, static_cast<guint>(plan.status), nullptr);
  soup_message_headers_replace(headers, "Content-Type", content_type_of(plan).c_str());
  soup_message_headers_set_content_length(headers, static_cast<goffset>(plan.content_length));
  SoupMessageBody* out = soup_server_message_get_response_body(msg);
  if (plan.content_length == 0) {
    soup_message_body_complete(out);
    return;
  }
  soup_message_body_set_accumulate(out, FALSE);
  g_signal_connect(msg, "wrote-chunk", G_CALLBACK(on_asset_wrote), body);
  send_next_piece(msg, body);
}

// ---- routes -------------------------------------------------------------------

void serve_page_file(Host& host, SoupServerMessage* msg, const std::string& route) {
  const auto path = decoded(route);
  const PageAsset* asset = path ? find_asset(*path) : nullptr;
  if (!asset) {
    respond(msg, 404, kTextType, "Not Found");
    return;
  }
  auto bytes = asset_bytes(*asset);
  if (!bytes.ok()) {
    respond(msg, 500, kTextType, bytes.error());
    return;
  }
  if (asset->path == "/index.html") {
    soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Content-Security-Policy",
                                 host.csp.c_str());
    respond(msg, 200, "text/html; charset=utf-8", with_bridge(std::move(bytes).value()));
    return;
  }
  respond(msg, 200, content_type(asset->mime).c_str(), bytes.value());
}

void serve_bridge(SoupServerMessage* msg) {
  auto transport = host_file(kServeTransportScript);
  auto bridge = host_file(kBridgeScript);
  if (!transport || !bridge) {
    respond(msg, 500, kTextType, "The bridge is missing from this build");
    return;
  }
  respond(msg, 200, "text/javascript; charset=utf-8", std::string(*transport) + "\n" + std::string(*bridge));
}

// Parses a JSON body after the nesting bound; answers 400 itself when the
// body is refused.
std::optional<json> json_body(SoupServerMessage* msg, const std::string& body, json empty) {
  if (!json_depth_within(body)) {
    respond_json(msg, 400, json_text(json(kJsonTooDeep)));
    return std::nullopt;
  }
  json value = body.empty() ? std::move(empty) : json::parse(body, nullptr, false);
  if (value.is_discarded()) {
    respond_json(msg, 400, json_text(json("The request body is not JSON")));
    return std::nullopt;
  }
  return value;
}

// The command runs on the command thread; the message waits, paused, holding
// no thread, and is answered on the main loop.
void serve_ipc(Host& host, SoupServerMessage* msg, Exchange& x, const std::string& name) {
  commands::Payload payload;
  const char* type = soup_message_headers_get_content_type(soup_server_message_get_request_headers(msg), nullptr);
  if (!type || std::string_view(type) != "application/octet-stream") {
    auto args = json_body(msg, x.body, json::object());
    if (!args) return;
    payload.json = std::move(*args);
  }
  soup_server_message_pause(msg);
  g_object_ref(msg);
  App* app = &host.app;
  ServeBackend* backend = &host.backend;
  commands::Responder answer = [msg](bool ok, util::JsonText text) {
    // Shared, as the main loop's work must be copyable; never copied itself.
    auto body = std::make_shared<util::JsonText>(std::move(text));
    on_main([msg, ok, body] {
      Exchange* ex = exchange_of(msg);
      if (ex && !ex->finished) {
        respond_moved(msg, ok ? 200 : 400, std::move(*body));
        soup_server_message_unpause(msg);
      }
      g_object_unref(msg);
    });
  };
  if (name == kAddFolder) {
    // The folder picker waits as an entry of the broker, not on a thread;
    // the command runs once the page has answered.
    ServePlatform* platform = &host.platform;
    CommandThread* commands = &host.commands;
    host.dialogs.ask_async(folder_request(), [=](std::optional<json> picked) {
      commands->post([=] {
        platform->with_picked_folder(ServePlatform::picked_folder(picked), [&] {
          handle_ipc(*app, *backend, name, payload, answer);
        });
      });
    });
    return;
  }
  host.commands.post([app, backend, name, payload = std::move(payload), answer] {
    handle_ipc(*app, *backend, name, payload, answer);
  });
}

void serve_dialog_answer(Host& host, SoupServerMessage* msg, Exchange& x, std::string_view digits) {
  if (digits.empty() || digits.size() > 18 ||
      digits.find_first_not_of("0123456789") != std::string_view::npos) {
    respond(msg, 404, kTextType, "Not Found");
    return;
  }
  auto value = json_body(msg, x.body, json(nullptr));
  if (!value) return;
  const std::uint64_t id = std::stoull(std::string(digits));
  // A folder answer must name an existing folder by its absolute path. The
  // waiting pick still gets it and fails with the same text (add_folder
  // checks every picker's answer), so the page is not left waiting.
  Status usable;
  if (value->is_string() && !value->get<std::string>().empty() &&
      host.dialogs.kind_of(id) == std::optional<std::string>("folder")) {
    usable = paths::check_picked_folder(value->get<std::string>());
  }
  if (!host.dialogs.answer(id, std::move(*value))) {
    respond_json(msg, 404, json_text(json("No such dialog is waiting")));
    return;
  }
  if (!usable.ok()) {
    respond_json(msg, 400, json_text(json(usable.error())));
    return;
  }
  respond_json(msg, 200, "null");
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The handler that runs once a request was read whole.
void on_request(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer data) {
  Host& host = *static_cast<Host*>(data);
  Exchange* x = exchange_of(msg);
  if (!x || x->too_large) return;
  const std::string_view method = soup_server_message_get_method(msg);
  const std::string_view route = x->route;
  if (method == SOUP_METHOD_POST) {
    if (starts_with(route, kIpcPrefix)) {
      const auto name = decoded(route.substr(std::strlen(kIpcPrefix)));
      if (!name || name->empty()) return respond(msg, 404, kTextType, "Not Found");
      return serve_ipc(host, msg, *x, *name);
    }
    if (starts_with(route, kDialogPrefix)) {
      return serve_dialog_answer(host, msg, *x, route.substr(std::strlen(kDialogPrefix)));
    }
    return respond(msg, 404, kTextType, "Not Found");
  }
  if (method != SOUP_METHOD_GET && method != SOUP_METHOD_HEAD) {
    return respond(msg, 405, kTextType, "Method Not Allowed");
  }
  if (route == kBridgePath) return serve_bridge(msg);
  if (route == kEventsPath) return open_stream(host, msg);
  if (starts_with(route, kAssetPrefix)) {
    const auto path = decoded(route.substr(std::strlen(kAssetPrefix)));
    return serve_file(msg, path.value_or(""));
  }
  serve_page_file(host, msg, std::string(route));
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
void refuse_too_large(SoupServerMessage* msg) {
  static constexpr std::string_view kAnswer =
      "HTTP/1.1 413 Payload Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  if (GSocket* s = socket_of(msg)) {
    (void)g_socket_send(s, kAnswer.data(), kAnswer.size(), nullptr, nullptr);
  }
  drop_connection(msg);
}

// The gate: refuses (403) or redirects (308) a request it does not admit; an
// admitted one gets the host's own headers and the route below the prefix.
void admit_request(Host& host, SoupServerMessage* msg, Exchange& x, const char* path) {
  SoupMessageHeaders* response = soup_server_message_get_response_headers(msg);
  RequestFacts facts;
  facts.host = request_header(msg, "Host").value_or("");
  facts.origin = request_header(msg, "Origin");
  facts.fetch_site = request_header(msg, "Sec-Fetch-Site");
  facts.authorization = request_header(msg, "Authorization");
  facts.repeated = header_count(msg, "Host") > 1 || header_count(msg, "Origin") > 1;
  facts.path = path ? path : "";
  const Admission admission = admit(host.gate, facts);
  if (admission.verdict == Verdict::Refused) return respond(msg, 403, kTextType, "Forbidden");
  if (admission.verdict == Verdict::AddSlash) {
    soup_message_headers_replace(response, "Location", capability_prefix(host.gate).c_str());
    return respond(msg, 308, kTextType, "");
  }
  soup_message_headers_replace(response, "X-Content-Type-Options", "nosniff");
  soup_message_headers_replace(response, "Cache-Control", "no-store");
  x.admitted = true;
  x.route = admission.route;
  if (auto c = host.conns.find(x.socket); c != host.conns.end()) c->second.admitted += 1;
}

// Runs once the headers are in, before any body is read: the size bound of a
// declared body, the counting of every body, and the gate.
void on_headers(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer data) {
  Host& host = *static_cast<Host*>(data);
  Exchange* x = exchange_of(msg);
  if (!x) return drop_connection(msg);
  SoupMessageHeaders* request = soup_server_message_get_request_headers(msg);
  if (soup_message_headers_get_encoding(request) == SOUP_ENCODING_CONTENT_LENGTH &&
      soup_message_headers_get_content_length(request) > static_cast<goffset>(kMaxBodyBytes)) {
    x->too_large = true;
    return refuse_too_large(msg);
  }
  soup_message_body_set_accumulate(soup_server_message_get_request_body(msg), FALSE);
  g_signal_connect(msg, "got-chunk", G_CALLBACK(on_got_chunk), nullptr);
  soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Referrer-Policy", "no-referrer");
  admit_request(host, msg, *x, path);
}

gboolean on_request_timeout(gpointer data) {
  auto* x = static_cast<Exchange*>(data);
  x->timer = 0;
  drop_connection(x->msg);
  return G_SOURCE_REMOVE;
}

struct IdleWait {
  Host* host;
  GSocket* socket;  // owned reference
  GSource* watch;   // owned: notices the client closing meanwhile
};

void cancel_idle(Host& host, GSocket* socket) {
  auto it = host.idle.find(socket);
  if (it == host.idle.end()) return;
  g_source_remove(it->second);  // its destroy notify erases the entry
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
void start_idle(Host& host, GSocket* socket) {
  if (!socket || g_socket_is_closed(socket)) return;
  cancel_idle(host, socket);
  GSource* watch = g_socket_create_source(socket, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), nullptr);
  g_source_set_callback(watch, reinterpret_cast<GSourceFunc>(+[](GSocket* s, GIOCondition c, gpointer d) {
                          return on_idle_readable(s, c, d);
                        }),
                        nullptr, nullptr);
  g_source_attach(watch, nullptr);
  auto* wait = new IdleWait{&host, G_SOCKET(g_object_ref(socket)), watch};
  host.idle[socket] = g_timeout_add_seconds_full(
      G_PRIORITY_DEFAULT, kRequestTimeoutSeconds,
      [](gpointer data) -> gboolean {
        drop_socket(static_cast<IdleWait*>(data)->socket);
        return G_SOURCE_REMOVE;
      },
      wait,
      [](gpointer data) {
        auto* w = static_cast<IdleWait*>(data);
        w->host->idle.erase(w->socket);
        g_source_destroy(w->watch);
        g_source_unref(w->watch);
        g_object_unref(w->socket);
        delete w;
      });
}

void on_message_finished(SoupServerMessage* msg, gpointer data) {
  Host& host = *static_cast<Host*>(data);
  Exchange* x = exchange_of(msg);
  if (!x) return;
  x->finished = true;
  stop_timer(x);
  if (x->admitted) {
    if (auto c = host.conns.find(x->socket); c != host.conns.end()) c->second.admitted -= 1;
  }
  // The connection's socket, while it is still open.
  start_idle(host, socket_of(msg));
}

void on_request_started(SoupServer*, SoupServerMessage* msg, gpointer data) {
  Host& host = *static_cast<Host*>(data);
  auto* x = new Exchange;
  x->msg = msg;
  if (GSocket* s = socket_of(msg)) {
    x->socket = s;
    cancel_idle(host, s);
  }
  g_object_set_data_full(G_OBJECT(msg), kExchangeKey, x, [](gpointer p) { delete static_cast<Exchange*>(p); });
  x->timer = g_timeout_add_seconds(kRequestTimeoutSeconds, on_request_timeout, x);
  g_signal_connect(msg, "finished", G_CALLBACK(on_message_finished), &host);
}

void on_request_read(SoupServer*, SoupServerMessage* msg, gpointer) { stop_timer(exchange_of(msg)); }

[[noreturn]] void start_failed(int port, const std::string& why) {
  // The host is this build's shell: without its address the application
  // cannot start, like any other start-up failure.
  log_fatal_line(std::string(kStartFailed) + ": cannot listen on " + kLoopback + ":" + std::to_string(port) + ": " + why);
  std::abort();
}

// A listening socket on 127.0.0.1. Address reuse after a restart, but no
// shared port: SO_REUSEPORT would let a second process take over part of
// our requests. Returns the socket and its port.
std::pair<int, int> listen_loopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) start_failed(port, std::strerror(errno));
  int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, kLoopback, &addr.sin_addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, kListenBacklog) != 0) {
    start_failed(port, std::strerror(errno));
  }
  socklen_t len = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) start_failed(port, std::strerror(errno));
  return {fd, ntohs(addr.sin_port)};
}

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
bool evict_one(Host& host) {
  GSocket* victim = nullptr;
  gint64 since = G_MAXINT64;
  for (const auto& [socket, conn] : host.conns) {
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
  auto* host = static_cast<Host*>(data);
  auto* socket = reinterpret_cast<GSocket*>(gone);
  if (auto it = host->conns.find(socket); it != host->conns.end()) {
    auto by_port = sockets_by_port().find(it->second.port);
    if (by_port != sockets_by_port().end() && by_port->second == socket) sockets_by_port().erase(by_port);
    host->conns.erase(it);
  }
}

void start_accepting(Host& host);

gboolean on_accept_retry(gpointer data) {
  auto* host = static_cast<Host*>(data);
  host->accept_retry = 0;
  start_accepting(*host);
  return G_SOURCE_REMOVE;
}

// Hands an accepted socket to libsoup and tracks it until libsoup lets go.
void serve_connection(Host& host, GSocket* socket) {
  g_socket_set_option(socket, IPPROTO_TCP, TCP_NODELAY, TRUE, nullptr);
  GSocketAddress* peer = g_socket_get_remote_address(socket, nullptr);
  const guint16 port = port_of(peer);
  if (peer) g_object_unref(peer);
  host.conns[socket] = Conn{g_get_monotonic_time(), 0, port};
  sockets_by_port()[port] = socket;
  g_object_weak_ref(G_OBJECT(socket), forget_connection, &host);
  GSocketConnection* stream = g_socket_connection_factory_create_connection(socket);
  GSocketAddress* local = g_socket_get_local_address(socket, nullptr);
  GSocketAddress* remote = g_socket_get_remote_address(socket, nullptr);
  GError* error = nullptr;
  if (!soup_server_accept_iostream(host.server, G_IO_STREAM(stream), local, remote, &error)) {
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
gboolean on_acceptable(GSocket* listener, GIOCondition, gpointer data) {
  Host& host = *static_cast<Host*>(data);
  for (int i = 0;; ++i) {
    // The rest waits for the next turn, after everyone else.
    if (i == kAcceptsPerTurn) return G_SOURCE_CONTINUE;
    if (host.conns.size() >= host.max_conns && !evict_one(host)) break;
    GError* error = nullptr;
    GSocket* socket = g_socket_accept(listener, nullptr, &error);
    if (socket) {
      serve_connection(host, socket);
      continue;
    }
    const bool would_block = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK);
    g_clear_error(&error);
    if (would_block) return G_SOURCE_CONTINUE;
    // Most likely out of descriptors: free one and come back.
    evict_one(host);
    break;
  }
  host.accepting = nullptr;
  host.accept_retry = g_timeout_add(kAcceptRetryMs, on_accept_retry, &host);
  return G_SOURCE_REMOVE;
}

void start_accepting(Host& host) {
  GSource* source = g_socket_create_source(host.listener, G_IO_IN, nullptr);
  g_source_set_callback(source, reinterpret_cast<GSourceFunc>(+[](GSocket* s, GIOCondition c, gpointer d) {
                          return on_acceptable(s, c, d);
                        }),
                        &host, nullptr);
  g_source_attach(source, nullptr);
  host.accepting = source;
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
  // Both ends stay open for the life of the process.
  g_object_unref(anchor);
}

// Every event pushed, from any thread, is flushed to the open streams on the
// main loop; a burst of pushes costs one flush.
void forward_events(Host& host) {
  host.events.on_push([&host] {
    if (host.flush_queued.exchange(true)) return;
    on_main([&host] {
      host.flush_queued = false;
      for (Stream* st : host.streams) flush_stream(st);
    });
  });
}

// Serves the host's routes on the bound socket `fd`: the gate and the size
// bound as soon as the headers are in, the routes once a request was read
// whole, and the timers of every connection.
void serve_routes(Host& host, int fd, int asked_port) {
  // Paths are routed as they came, decoded only where a route takes a name.
  SoupServer* server = SOUP_SERVER(g_object_new(SOUP_TYPE_SERVER, "raw-paths", TRUE, nullptr));
  soup_server_add_early_handler(server, nullptr, on_headers, &host, nullptr);
  soup_server_add_handler(server, nullptr, on_request, &host, nullptr);
  g_signal_connect(server, "request-started", G_CALLBACK(on_request_started), &host);
  g_signal_connect(server, "request-read", G_CALLBACK(on_request_read), nullptr);
  GError* error = nullptr;
  GSocket* socket = g_socket_new_from_fd(fd, &error);
  if (!socket) start_failed(asked_port, error ? error->message : "the socket cannot be served");
  g_socket_set_blocking(socket, FALSE);
  host.server = server;
  host.listener = socket;
  anchor_keep_alive(server);
  host.max_conns = connection_budget();
  start_accepting(host);
}

}  // namespace

int run_serve(App& app, const ServeOptions& options) {
  const AppContext& ctx = app_context();
  // A client gone mid-answer must not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  EventQueue events;
  DialogBroker dialogs(events);
  WindowModel window(ctx.window, [&events](const std::string& e, const std::string& p) { events.push(e, p); });
  ServePlatform platform(events, dialogs, window);
  ServeBackend backend(dialogs, window);
  CommandThread commands;

  Host host{app, events, dialogs, platform, backend, commands, Gate{}, "", {}, {}, {}};
  forward_events(host);
  const auto [fd, port] = listen_loopback(options.port);
  host.gate = Gate{make_token(), port};
  serve_routes(host, fd, options.port);

  // The library opens once the address is ours, before the URL is given out.
  install_platform(app, platform);
  options.set_up(app);
  const std::string origin = origin_of(port);
  host.csp = build_csp(ctx.security, CspOrigins{origin, origin});
  if (!page_embedded()) {
    log_line("tolvy: this build carries no page (ui/ was not built)");
  }
  std::printf("%s\n", capability_url(host.gate).c_str());
  std::fflush(stdout);

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  events.close();
  dialogs.shutdown();
  return 1;
}

}  // namespace tolvy::shell::http
