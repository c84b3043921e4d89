/*
 * Streams local files to the page over HTTP: `start` binds the port, then one thread listens while
 * a pool runs the handlers. Each request must pass `allowed` and the token comparison before its
 * path is opened; the opened file's plan then fixes status, headers and length, and the body is
 * read piece by piece. Origin and port are written before the listening thread exists and only
 * read afterwards, so handlers need no lock.
 */
#include "shell/gtk/asset_server.h"

#include <cstdio>
#include <optional>
#include <thread>

#include <httplib.h>

#include "shell/host/file_responder.h"
#include "shell/host/secret.h"

namespace tolvy::shell::gtk {
namespace {

constexpr const char* kLoopback = "127.0.0.1";
constexpr std::size_t kTokenBytes = 32;
constexpr std::size_t kChunkBytes = 256 * 1024;
// Media elements keep a few connections open per file.
constexpr std::size_t kWorkerThreads = 8;

// Writes the piece of the planned body that starts at `offset`.
bool write_piece(const FileResponse& file, std::size_t offset, httplib::DataSink& sink) {
  // httplib calls again from the advanced offset until the length is met: 600 KiB takes offsets 0,
  // 262144 and 524288 when each read fills the buffer.
  std::string buf(kChunkBytes, '\0');
  const ssize_t n = read_body(file, offset, buf.data(), buf.size());
  if (n <= 0) return false;  // the file shrank or failed under us
  return sink.write(buf.data(), static_cast<std::size_t>(n));
}

}  // namespace

struct AssetServer::Impl {
  httplib::Server server;
  // Must stay lowercase hex, as the route pattern matches nothing else.
  std::string token = random_hex(kTokenBytes);
  std::string page_origin;
  int port = 0;
  std::thread worker;

  bool allowed(const httplib::Request& req) const {
    // An exact match with the port, so even "localhost" is refused.
    if (req.get_header_value("Host") != std::string(kLoopback) + ":" + std::to_string(port)) return false;
    // The media element sends no Origin; the page's fetches send its own.
    if (req.has_header("Origin") && req.get_header_value("Origin") != page_origin) return false;
    return true;
  }

  // A fetch with several ranges asks first (CORS preflight).
  void preflight(const httplib::Request& req, httplib::Response& res) {
    if (!allowed(req) || !same_secret(req.matches[1].str(), token)) {
      res.status = 403;
      return;
    }
    res.status = 204;
    res.set_header("Access-Control-Allow-Origin", page_origin);
    res.set_header("Access-Control-Allow-Methods", "GET, HEAD");
    res.set_header("Access-Control-Allow-Headers", "Range");
  }

  void serve(const httplib::Request& req, httplib::Response& res) {
    // Set before the checks, so the page's fetch can read a 403 or 404 as a status instead of a
    // bare network error.
    res.set_header("Access-Control-Allow-Origin", page_origin);
    res.set_header("Access-Control-Expose-Headers", "Accept-Ranges, Content-Range, Content-Length");
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Content-Type-Options", "nosniff");
    if (!allowed(req) || !same_secret(req.matches[1].str(), token)) {
      res.status = 403;
      return;
    }
    const std::string path = req.matches[2].str();
    std::optional<std::string> range;
    if (req.has_header("Range")) range = req.get_header_value("Range");
    auto opened = open_file_response(path, range ? std::optional<std::string_view>(*range) : std::nullopt);
    if (!opened) {
      res.status = 404;
      return;
    }
    // Shared because the provider below must be copyable and runs after this handler has returned;
    // its copy keeps the file alive.
    auto file = std::make_shared<FileResponse>(std::move(*opened));
    const RangeAnswer& plan = file->plan();
    // The plan already answers the Range header; the library must not apply
    // it a second time.
    const_cast<httplib::Request&>(req).ranges.clear();
    res.status = plan.status;
    for (const auto& [k, v] : plan.headers) {
      // The content calls below set the type themselves; copying it here would send it twice.
      if (k != "Content-Type") res.set_header(k.c_str(), v);
    }
    const std::string content_type = content_type_of(plan);
    if (plan.content_length == 0) {
      res.set_content("", content_type.c_str());
      return;
    }
    res.set_content_provider(static_cast<std::size_t>(plan.content_length), content_type.c_str(),
                             [file](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               return write_piece(*file, offset, sink);
                             });
  }
};

AssetServer::AssetServer() : impl_(std::make_unique<Impl>()) {}

AssetServer::~AssetServer() {
  // Stop comes first, since the worker returns only when listening ends; joinable is false when
  // `start` never got that far.
  impl_->server.stop();
  if (impl_->worker.joinable()) impl_->worker.join();
}

Status AssetServer::start(const std::string& page_origin) {
  Impl* d = impl_.get();
  d->page_origin = page_origin;
  d->server.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
  // Matched against the decoded path: "/ab12//home/a.wav" gives token "ab12" and path
  // "/home/a.wav".
  const char* route = R"(/([0-9a-f]+)/(.+))";
  d->server.Get(route, [d](const httplib::Request& req, httplib::Response& res) { d->serve(req, res); });
  d->server.Options(route, [d](const httplib::Request& req, httplib::Response& res) { d->preflight(req, res); });
  // Binding on the caller's thread makes the port known, and a failure reportable, before `start`
  // returns.
  d->port = d->server.bind_to_any_port(kLoopback);
  if (d->port <= 0) return err("no loopback port is free for the file-asset origin");
  d->worker = std::thread([d] { d->server.listen_after_bind(); });
  return {};
}

std::string AssetServer::origin() const { return "http://" + std::string(kLoopback) + ":" + std::to_string(impl_->port); }

std::string AssetServer::url_prefix() const { return origin() + "/" + impl_->token + "/"; }

}  // namespace tolvy::shell::gtk
