#include "shell/http/serve.h"

#include <csignal>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

#include <libsoup/soup.h>
#include <nlohmann/json.hpp>

#include "catalogue/answer_buffer.h"
#include "commands/dispatch.h"
#include "paths/absolute.h"
#include "shell/host/assets.h"
#include "shell/host/command_thread.h"
#include "shell/host/config.h"
#include "shell/host/embedded.h"
#include "shell/host/event_queue.h"
#include "shell/host/ipc.h"
#include "shell/host/json_depth.h"
#include "shell/host/mime.h"
#include "shell/host/platform_slot.h"
#include "shell/http/dialogs.h"
#include "shell/http/file_route.h"
#include "shell/http/gate.h"
#include "shell/http/listener.h"
#include "shell/http/window_model.h"
#include "shell/linux/services.h"
#include "util/log.h"

namespace tolvy::shell::http {
namespace {

using nlohmann::json;

constexpr const char* kLoopback = "127.0.0.1";
constexpr guint kStreamPingSeconds = 15;
constexpr const char* kBridgePath = "/__tolvy/bridge.js";
// Relative, so that it resolves under the capability prefix the page came by.
constexpr const char* kBridgeSrc = "__tolvy/bridge.js";
constexpr const char* kAssetPrefix = "/__tolvy/asset/";
constexpr const char* kIpcPrefix = "/ipc/";
constexpr const char* kDialogPrefix = "/dialog/";
constexpr const char* kEventsPath = "/events";
constexpr const char* kJsonType = "application/json";
constexpr const char* kFolderPrompt = "Choose a folder to add to the library";
// The product's own message; keep it in Russian, word for word.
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
  std::optional<std::string> pick_folder() override { return picked_folder(dialogs_.ask(folder_request())); }
  // Waits as an entry of the broker, holding no thread.
  void pick_folder_async(std::function<void(std::optional<std::string>)> done) override {
    dialogs_.ask_async(folder_request(), [done = std::move(done)](std::optional<json> answer) {
      done(picked_folder(answer));
    });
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
  Status reveal(const std::vector<std::string>& paths) override { return reveal_paths(paths); }
  Status open_url(const std::string& url) override { return shell::open_url(url); }
  Status show_properties(const std::string& path) override { return shell::show_properties(path); }
  Status set_window_theme(WindowTheme theme) override {
    window_.set_theme(theme);
    return {};
  }


 private:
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


// ---- answers ------------------------------------------------------------------

void respond_json(SoupServerMessage* msg, int status, const std::string& text) {
  respond(msg, status, kJsonType, text);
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

// ---- the host ---------------------------------------------------------------

struct Host {
  App& app;
  EventQueue& events;
  DialogBroker& dialogs;
  ServeBackend& backend;
  CommandThread& commands;
  std::string csp;
  std::set<Stream*> streams;
  std::atomic<bool> flush_queued{false};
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

// The call runs where the command table schedules it (submit_ipc); the
// message waits, paused, holding no thread, and is answered on the main loop.
void serve_ipc(Host& host, SoupServerMessage* msg, const std::string& body, const std::string& name) {
  commands::Payload payload;
  const char* type = soup_message_headers_get_content_type(soup_server_message_get_request_headers(msg), nullptr);
  if (!type || std::string_view(type) != "application/octet-stream") {
    auto args = json_body(msg, body, json::object());
    if (!args) return;
    payload.json = std::move(*args);
  }
  soup_server_message_pause(msg);
  g_object_ref(msg);
  App* app = &host.app;
  ServeBackend* backend = &host.backend;
  commands::Responder answer = [msg](bool ok, catalogue::JsonText text) {
    // Shared, as the main loop's work must be copyable; never copied itself.
    auto body = std::make_shared<catalogue::JsonText>(std::move(text));
    on_main([msg, ok, body] {
      if (!exchange_finished(msg)) {
        respond_moved(msg, ok ? 200 : 400, kJsonType, std::move(*body));
        soup_server_message_unpause(msg);
      }
      g_object_unref(msg);
    });
  };
  submit_ipc(host.commands, *app, *backend, name, std::move(payload), answer);
}

void serve_dialog_answer(Host& host, SoupServerMessage* msg, const std::string& body, std::string_view digits) {
  if (digits.empty() || digits.size() > 18 ||
      digits.find_first_not_of("0123456789") != std::string_view::npos) {
    respond(msg, 404, kTextType, "Not Found");
    return;
  }
  auto value = json_body(msg, body, json(nullptr));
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

// The host's routes, for a request the gate admitted and that was read whole.
void route_request(Host& host, SoupServerMessage* msg, std::string_view route, const std::string& body) {
  const std::string_view method = soup_server_message_get_method(msg);
  if (method == SOUP_METHOD_POST) {
    if (starts_with(route, kIpcPrefix)) {
      const auto name = decoded(route.substr(std::strlen(kIpcPrefix)));
      if (!name || name->empty()) return respond(msg, 404, kTextType, "Not Found");
      return serve_ipc(host, msg, body, *name);
    }
    if (starts_with(route, kDialogPrefix)) {
      return serve_dialog_answer(host, msg, body, route.substr(std::strlen(kDialogPrefix)));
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

[[noreturn]] void start_failed(int port, const std::string& why) {
  // The host is this build's shell: without its address the application
  // cannot start, like any other start-up failure.
  log_fatal_line(std::string(kStartFailed) + ": cannot listen on " + kLoopback + ":" + std::to_string(port) + ": " + why);
  std::abort();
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

  Host host{app, events, dialogs, backend, commands, "", {}};
  forward_events(host);
  auto bound = bind_loopback(options.port);
  if (!bound.ok()) start_failed(options.port, bound.error());
  const int port = bound.value().port;
  Listener* listener = start_listener(bound.value(), ListenerSetup{
      std::nullopt, [&host](SoupServerMessage* msg, std::string_view route, std::string& body) {
        route_request(host, msg, route, body);
      }});

  // The library opens once the address is ours, before the URL is given out.
  install_platform(app, platform);
  options.set_up(app);
  const std::string origin = origin_of(port);
  host.csp = build_csp(ctx.security, CspOrigins{origin, origin});
  std::printf("%s\n", capability_url(listener_gate(*listener)).c_str());
  std::fflush(stdout);

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  events.close();
  dialogs.shutdown();
  return 1;
}

}  // namespace tolvy::shell::http
