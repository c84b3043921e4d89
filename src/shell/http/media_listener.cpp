#include "shell/http/media_listener.h"

#include <future>
#include <string_view>
#include <thread>

#include <libsoup/soup.h>

#include "shell/http/file_route.h"
#include "shell/http/gate.h"
#include "shell/http/listener.h"

namespace tolvy::shell::http {
namespace {


// The one route: "/" and a file's encoded absolute path. A fetch with
// several ranges asks first (CORS preflight).
void route_media(SoupServerMessage* msg, std::string_view route) {
  const std::string_view method = soup_server_message_get_method(msg);
  if (method == SOUP_METHOD_OPTIONS) {
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
    soup_message_headers_replace(headers, "Access-Control-Allow-Methods", "GET, HEAD");
    soup_message_headers_replace(headers, "Access-Control-Allow-Headers", "Range");
    soup_server_message_set_status(msg, 204, nullptr);
    return;
  }
  if (method != SOUP_METHOD_GET && method != SOUP_METHOD_HEAD) {
    return respond(msg, 405, kTextType, "Method Not Allowed");
  }
  if (!route.empty() && route.front() == '/') route.remove_prefix(1);
  serve_file(msg, decoded(route).value_or(""));
}

}  // namespace

struct MediaListener::Impl {
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  std::thread thread;
  Gate gate;  // a copy, for the accessors
};

MediaListener::MediaListener() : impl_(std::make_unique<Impl>()) {}

MediaListener::~MediaListener() {
  Impl* d = impl_.get();
  if (!d->thread.joinable()) return;
  g_main_loop_quit(d->loop);
  d->thread.join();
  g_main_loop_unref(d->loop);
  // The context stays: libsoup's connections that were open still name it.
}

Status MediaListener::start(const std::string& page_origin) {
  Impl* d = impl_.get();
  auto bound = bind_loopback(0);
  if (!bound.ok()) return err("no loopback port is free for the file-asset origin: " + bound.error());
  d->context = g_main_context_new();
  d->loop = g_main_loop_new(d->context, FALSE);
  std::promise<Gate> ready;
  std::future<Gate> gate = ready.get_future();
  d->thread = std::thread([d, bound_socket = bound.value(), page_origin, &ready] {
    // libsoup attaches each connection's sources to the thread's default
    // context, so the listener is made and served with ours pushed.
    g_main_context_push_thread_default(d->context);
    Listener* listener = start_listener(bound_socket, ListenerSetup{
        page_origin, [](SoupServerMessage* msg, std::string_view route, std::string&) { route_media(msg, route); }});
    ready.set_value(listener_gate(*listener));
    g_main_loop_run(d->loop);
    stop_listener(*listener);
    g_main_context_pop_thread_default(d->context);
  });
  d->gate = gate.get();
  return {};
}

std::string MediaListener::origin() const { return origin_of(impl_->gate.port); }

std::string MediaListener::url_prefix() const { return origin() + capability_prefix(impl_->gate); }

}  // namespace tolvy::shell::http
