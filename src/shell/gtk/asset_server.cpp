#include "shell/gtk/asset_server.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <thread>

#include <httplib.h>

#include "shell/byte_ranges.h"
#include "shell/host/mime.h"
#include "shell/host/secret.h"

namespace tolvy::shell::gtk {
namespace {

constexpr const char* kLoopback = "127.0.0.1";
constexpr std::size_t kTokenBytes = 32;
constexpr std::size_t kChunkBytes = 256 * 1024;
// Media elements keep a few connections open per file.
constexpr std::size_t kWorkerThreads = 8;

struct OpenFile {
  int fd = -1;
  RangeAnswer plan;
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
};

// Writes the piece of the planned body that starts at `offset`.
bool write_piece(const OpenFile& file, std::size_t offset, httplib::DataSink& sink) {
  std::uint64_t pos = 0;
  auto text = [&](const std::string& t) -> std::optional<bool> {
    if (offset < pos + t.size()) {
      std::size_t from = offset - pos;
      return sink.write(t.data() + from, t.size() - from);
    }
    pos += t.size();
    return std::nullopt;
  };
  for (const BodyPart& part : file.plan.parts) {
    if (auto r = text(part.head)) return *r;
    if (offset < pos + part.length) {
      std::uint64_t from = offset - pos;
      std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(part.length - from, kChunkBytes));
      std::string buf(want, '\0');
      ssize_t n = ::pread(file.fd, buf.data(), want, static_cast<off_t>(part.offset + from));
      if (n <= 0) return false;  // the file shrank or failed under us
      return sink.write(buf.data(), static_cast<std::size_t>(n));
    }
    pos += part.length;
  }
  if (auto r = text(file.plan.tail)) return *r;
  return false;
}

}  // namespace

struct AssetServer::Impl {
  httplib::Server server;
  std::string token = random_hex(kTokenBytes);
  std::string page_origin;
  int port = 0;
  std::thread worker;

  bool allowed(const httplib::Request& req) const {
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
    res.set_header("Access-Control-Allow-Origin", page_origin);
    res.set_header("Access-Control-Expose-Headers", "Accept-Ranges, Content-Range, Content-Length");
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Content-Type-Options", "nosniff");
    if (!allowed(req) || !same_secret(req.matches[1].str(), token)) {
      res.status = 403;
      return;
    }
    std::string path = req.matches[2].str();
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) {
      res.status = 404;
      return;
    }
    auto file = std::make_shared<OpenFile>();
    file->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    // Only regular files: a FIFO or a device would hang or never end.
    if (file->fd < 0 || ::fstat(file->fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      res.status = 404;
      return;
    }
    std::optional<std::string> range;
    if (req.has_header("Range")) range = req.get_header_value("Range");
    file->plan = plan_byte_ranges(static_cast<std::uint64_t>(st.st_size), file_asset_mime(path),
                                  range ? std::optional<std::string_view>(*range) : std::nullopt,
                                  "tolvy-" + random_hex(12));
    // The plan already answers the Range header; the library must not apply
    // it a second time.
    const_cast<httplib::Request&>(req).ranges.clear();
    res.status = file->plan.status;
    std::string content_type = "application/octet-stream";
    for (const auto& [k, v] : file->plan.headers) {
      if (k == "Content-Type") content_type = v;
      else res.set_header(k.c_str(), v);
    }
    if (file->plan.content_length == 0) {
      res.set_content("", content_type.c_str());
      return;
    }
    res.set_content_provider(static_cast<std::size_t>(file->plan.content_length), content_type.c_str(),
                             [file](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               return write_piece(*file, offset, sink);
                             });
  }
};

AssetServer::AssetServer() : impl_(std::make_unique<Impl>()) {}

AssetServer::~AssetServer() {
  impl_->server.stop();
  if (impl_->worker.joinable()) impl_->worker.join();
}

Status AssetServer::start(const std::string& page_origin) {
  Impl* d = impl_.get();
  d->page_origin = page_origin;
  d->server.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
  const char* route = R"(/([0-9a-f]+)/(.+))";
  d->server.Get(route, [d](const httplib::Request& req, httplib::Response& res) { d->serve(req, res); });
  d->server.Options(route, [d](const httplib::Request& req, httplib::Response& res) { d->preflight(req, res); });
  d->port = d->server.bind_to_any_port(kLoopback);
  if (d->port <= 0) return err("no loopback port is free for the file-asset origin");
  d->worker = std::thread([d] { d->server.listen_after_bind(); });
  return {};
}

std::string AssetServer::origin() const { return "http://" + std::string(kLoopback) + ":" + std::to_string(impl_->port); }

std::string AssetServer::url_prefix() const { return origin() + "/" + impl_->token + "/"; }

}  // namespace tolvy::shell::gtk
