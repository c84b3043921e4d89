#include "shell/http/serve.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "commands/mod.h"
#include "lib.h"
#include "paths/absolute.h"
#include "shell/byte_ranges.h"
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
#include "shell/http/gate.h"
#include "shell/http/window_model.h"
#include "shell/linux/services.h"

namespace tolvy::shell::http {
namespace {

using nlohmann::json;

constexpr const char* kLoopback = "127.0.0.1";
// Event streams and waiting calls each hold a worker while they last.
constexpr std::size_t kWorkerThreads = 32;
constexpr std::size_t kMaxBodyBytes = 64 * 1024 * 1024;
constexpr std::size_t kKeepAliveRequests = 1000;
constexpr std::size_t kAssetChunkBytes = 256 * 1024;
constexpr auto kStreamPing = std::chrono::seconds(15);
constexpr const char* kBridgePath = "/__tolvy/bridge.js";
// Relative, so that it resolves under the capability prefix the page came by.
constexpr const char* kBridgeSrc = "__tolvy/bridge.js";
constexpr const char* kAssetRoute = "/__tolvy/asset/(.+)";
constexpr const char* kFolderPrompt = "Choose a folder to add to the library";
constexpr const char* kStartFailed = "Не удалось запустить приложение (локальный HTTP-хост Tolvy)";

std::string json_text(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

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
    json req = json::object();
    req["kind"] = "folder";
    req["title"] = kFolderPrompt;
    auto answer = dialogs_.ask(req);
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
  Result<std::string> message_box(const MessageBoxRequest& r) override {
    json req = json::object();
    req["kind"] = "message";
    req["title"] = r.title;
    req["message"] = r.message;
    req["level"] = r.kind;
    req["okLabel"] = r.ok_label;
    req["cancelLabel"] = r.cancel_label;
    auto answer = dialogs_.ask(req);
    bool ok = answer && answer->is_boolean() && answer->get<bool>();
    if (ok || r.cancel_label.empty()) return r.ok_label;
    return r.cancel_label;
  }
  Status start_drag(const std::vector<std::string>&, const std::string&) override {
    return err("Dragging files out of the window is not available in a browser");
  }

 private:
  DialogBroker& dialogs_;
  WindowModel& window_;
};

std::optional<std::string> header(const httplib::Request& req, const char* name) {
  if (!req.has_header(name)) return std::nullopt;
  return req.get_header_value(name);
}

RequestFacts facts_of(const httplib::Request& req) {
  RequestFacts f;
  f.host = req.get_header_value("Host");
  f.origin = header(req, "Origin");
  f.fetch_site = header(req, "Sec-Fetch-Site");
  f.authorization = header(req, "Authorization");
  f.path = req.path;
  return f;
}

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

// An open file and the plan of the body sent from it.
struct AssetBody {
  int fd = -1;
  RangeAnswer plan;
  ~AssetBody() {
    if (fd >= 0) ::close(fd);
  }
};

// Writes the piece of the planned body that starts at `offset`.
bool write_body_piece(const AssetBody& body, std::size_t offset, httplib::DataSink& sink) {
  std::uint64_t pos = 0;
  auto text_piece = [&](const std::string& text) -> std::optional<bool> {
    if (offset < pos + text.size()) {
      std::size_t from = offset - pos;
      return sink.write(text.data() + from, text.size() - from);
    }
    pos += text.size();
    return std::nullopt;
  };
  for (const BodyPart& part : body.plan.parts) {
    if (auto r = text_piece(part.head)) return *r;
    if (offset < pos + part.length) {
      std::uint64_t from = offset - pos;
      std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(part.length - from, kAssetChunkBytes));
      std::string buf(want, '\0');
      ssize_t n = ::pread(body.fd, buf.data(), want, static_cast<off_t>(part.offset + from));
      if (n <= 0) return false;  // the file shrank or failed under us
      return sink.write(buf.data(), static_cast<std::size_t>(n));
    }
    pos += part.length;
  }
  if (auto r = text_piece(body.plan.tail)) return *r;
  return false;
}

void serve_file(const httplib::Request& req, httplib::Response& res, const std::string& path) {
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) {
    res.status = 404;
    return;
  }
  auto body = std::make_shared<AssetBody>();
  body->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat st {};
  // Only regular files: reading a FIFO or a device would hang or never end.
  if (body->fd < 0 || ::fstat(body->fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    res.status = 404;
    return;
  }
  std::optional<std::string> range = header(req, "Range");
  std::string boundary = "tolvy-" + make_token().substr(0, 24);
  body->plan = plan_byte_ranges(static_cast<std::uint64_t>(st.st_size), file_asset_mime(path),
                                range ? std::optional<std::string_view>(*range) : std::nullopt, boundary);
  // The plan already answers the Range header; the library must not apply it
  // a second time to the planned body.
  const_cast<httplib::Request&>(req).ranges.clear();
  res.status = body->plan.status;
  std::string content_type = "application/octet-stream";
  for (const auto& [k, v] : body->plan.headers) {
    if (k == "Content-Type") content_type = v;
    else res.set_header(k.c_str(), v);
  }
  if (body->plan.content_length == 0) {
    res.set_content("", content_type.c_str());
    return;
  }
  res.set_content_provider(static_cast<std::size_t>(body->plan.content_length), content_type.c_str(),
                           [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                             return write_body_piece(*body, offset, sink);
                           });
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

}  // namespace

int run_serve(App& app, const ServeOptions& options) {
  const AppContext& ctx = app_context();
  EventQueue events;
  DialogBroker dialogs(events);
  WindowModel window(ctx.window, [&events](const std::string& e, const std::string& p) { events.push(e, p); });
  ServePlatform platform(events, dialogs, window);
  ServeBackend backend(dialogs, window);

  CommandThread commands;
  httplib::Server server;
  server.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
  server.set_keep_alive_max_count(kKeepAliveRequests);
  server.set_payload_max_length(kMaxBodyBytes);
  // Address reuse after a restart, but no shared port: the library's default
  // SO_REUSEPORT would let a second process take over part of our requests.
  server.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });

  Gate gate;
  gate.token = make_token();
  std::string csp;

  server.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
    const Admission admission = admit(gate, facts_of(req));
    res.set_header("Referrer-Policy", "no-referrer");
    if (admission.verdict == Verdict::Refused) {
      res.status = 403;
      res.set_content("Forbidden", "text/plain; charset=utf-8");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (admission.verdict == Verdict::AddSlash) {
      res.status = 308;
      res.set_header("Location", capability_prefix(gate));
      return httplib::Server::HandlerResponse::Handled;
    }
    // Routes are the paths below the capability prefix.
    const_cast<httplib::Request&>(req).path = admission.route;
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Cache-Control", "no-store");
    return httplib::Server::HandlerResponse::Unhandled;
  });

  auto serve_page_file = [&](const httplib::Request& req, httplib::Response& res) {
    const PageAsset* asset = find_asset(req.path);
    if (!asset) {
      res.status = 404;
      res.set_content("Not Found", "text/plain; charset=utf-8");
      return;
    }
    auto bytes = asset_bytes(*asset);
    if (!bytes.ok()) {
      res.status = 500;
      res.set_content(bytes.error(), "text/plain; charset=utf-8");
      return;
    }
    if (asset->path == "/index.html") {
      res.set_header("Content-Security-Policy", csp);
      res.set_content(with_bridge(std::move(bytes).value()), "text/html; charset=utf-8");
      return;
    }
    res.set_content(std::move(bytes).value(), content_type(asset->mime).c_str());
  };

  server.Get(kBridgePath, [&](const httplib::Request&, httplib::Response& res) {
    auto transport = host_file(kServeTransportScript);
    auto bridge = host_file(kBridgeScript);
    if (!transport || !bridge) {
      res.status = 500;
      return;
    }
    res.set_content(std::string(*transport) + "\n" + std::string(*bridge), "text/javascript; charset=utf-8");
  });

  server.Get(kAssetRoute, [&](const httplib::Request& req, httplib::Response& res) {
    serve_file(req, res, req.matches[1]);
  });

  server.Post("/ipc/(.+)", [&](const httplib::Request& req, httplib::Response& res) {
    std::string name = req.matches[1];
    commands::Payload payload;
    if (req.get_header_value("Content-Type").rfind("application/octet-stream", 0) != 0) {
      if (!json_depth_within(req.body)) {
        res.status = 400;
        res.set_content(json_text(json(kJsonTooDeep)), "application/json");
        return;
      }
      json args = req.body.empty() ? json::object() : json::parse(req.body, nullptr, false);
      if (args.is_discarded()) {
        res.status = 400;
        res.set_content(json_text(json("The request body is not JSON")), "application/json");
        return;
      }
      payload.json = std::move(args);
    }
    auto answer = std::make_shared<std::promise<std::pair<bool, std::string>>>();
    auto future = answer->get_future();
    commands.post([&app, &backend, name, payload, answer] {
      handle_ipc(app, backend, name, payload, [answer](bool ok, std::string text) {
        try {
          answer->set_value({ok, std::move(text)});
        } catch (const std::future_error&) {
          // Answered already; the first answer stands.
        }
      });
    });
    auto [ok, text] = future.get();
    res.status = ok ? 200 : 400;
    // Moved, not copied: the file list can be tens of megabytes.
    res.body = std::move(text);
    res.set_header("Content-Type", "application/json");
  });

  server.Post(R"(/dialog/(\d{1,18}))", [&](const httplib::Request& req, httplib::Response& res) {
    if (!json_depth_within(req.body)) {
      res.status = 400;
      res.set_content(json_text(json(kJsonTooDeep)), "application/json");
      return;
    }
    json value = req.body.empty() ? json(nullptr) : json::parse(req.body, nullptr, false);
    if (value.is_discarded()) {
      res.status = 400;
      res.set_content(json_text(json("The request body is not JSON")), "application/json");
      return;
    }
    const std::uint64_t id = std::stoull(req.matches[1].str());
    // A folder answer must name an existing folder by its absolute path. The
    // waiting pick still gets it and fails with the same text (add_folder
    // checks every picker's answer), so the page is not left waiting.
    Status usable;
    if (value.is_string() && !value.get<std::string>().empty() && dialogs.kind_of(id) == std::optional<std::string>("folder")) {
      usable = paths::check_picked_folder(value.get<std::string>());
    }
    if (!dialogs.answer(id, std::move(value))) {
      res.status = 404;
      res.set_content(json_text(json("No such dialog is waiting")), "application/json");
      return;
    }
    if (!usable.ok()) {
      res.status = 400;
      res.set_content(json_text(json(usable.error())), "application/json");
      return;
    }
    res.set_content("null", "application/json");
  });

  server.Get("/events", [&](const httplib::Request&, httplib::Response& res) {
    auto reader = std::make_shared<std::uint64_t>(events.attach());
    auto started = std::make_shared<bool>(false);
    res.set_chunked_content_provider(
        "text/event-stream",
        [&, reader, started](std::size_t, httplib::DataSink& sink) {
          std::string chunk;
          if (!*started) {
            *started = true;
            // A page that connects late still gets the questions that wait.
            chunk = ": connected\n\n";
            for (const auto& [id, text] : dialogs.pending()) chunk += sse_frame(kDialogEvent, text, id);
          } else {
            auto batch = events.take(*reader, std::chrono::duration_cast<std::chrono::milliseconds>(kStreamPing));
            if (events.closed()) {
              sink.done();
              return true;
            }
            for (const QueuedEvent& e : batch) chunk += sse_frame(e.name, e.payload_json, dialog_id_of(e));
            if (chunk.empty()) chunk = ": ping\n\n";
          }
          return sink.write(chunk.data(), chunk.size());
        },
        [&events, reader](bool) { events.detach(*reader); });
  });

  server.Get(".*", serve_page_file);

  int port = options.port;
  errno = 0;
  if (port == 0) {
    port = server.bind_to_any_port(kLoopback);
  } else if (!server.bind_to_port(kLoopback, port)) {
    port = -1;
  }
  if (port <= 0) {
    // The host is this build's shell: without its address the application
    // cannot start, like any other start-up failure.
    int error = errno;
    std::fprintf(stderr, "%s: cannot listen on %s:%d: %s\n", kStartFailed, kLoopback, options.port,
                 error ? std::strerror(error) : "the address cannot be had");
    std::abort();
  }
  gate.port = port;
  // The library opens once the address is ours, before the URL is given out.
  install_platform(app, platform);
  setup_app(app);
  std::string origin = origin_of(port);
  csp = build_csp(ctx.security, CspOrigins{origin, origin});
  if (!page_embedded()) {
    std::fprintf(stderr, "tolvy: this build carries no page (ui/ was not built)\n");
  }
  std::printf("%s\n", capability_url(gate).c_str());
  std::fflush(stdout);

  server.listen_after_bind();
  events.close();
  dialogs.shutdown();
  return 1;
}

}  // namespace tolvy::shell::http
