#include "shell/http/media_listener.h"

#include <future>
#include <mutex>
#include <string_view>
#include <thread>

#include <libsoup/soup.h>

#include "catalogue/answer_buffer.h"
#include "shell/http/answer_tickets.h"
#include "shell/http/file_route.h"
#include "shell/http/gate.h"
#include "shell/http/listener.h"

namespace tolvy::shell::http {
namespace {


constexpr std::string_view kAnswerRoute = "answer/";
constexpr const char* kJsonType = "application/json; charset=utf-8";

// A kept answer, handed over by its first GET and gone after it; a ticket
// unknown, taken or expired is not found.
void serve_answer(SoupServerMessage* msg, AnswerTickets& tickets, std::string_view ticket) {
  if (std::string_view(soup_server_message_get_method(msg)) != SOUP_METHOD_GET) {
    return respond(msg, 405, kTextType, "Method Not Allowed");
  }
  std::optional<catalogue::JsonText> answer = tickets.take(ticket, AnswerTickets::Clock::now());
  if (!answer) return respond(msg, 404, kTextType, "Not Found");
  respond_moved(msg, 200, kJsonType, std::move(*answer));
}

// "/" and a file's encoded absolute path (which starts with "%2F", so it is
// never a kept answer's route). A fetch with several ranges asks first
// (CORS preflight).
void route_media(SoupServerMessage* msg, std::string_view route, AnswerTickets& tickets) {
  const std::string_view method = soup_server_message_get_method(msg);
  if (method == SOUP_METHOD_OPTIONS) {
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
    soup_message_headers_replace(headers, "Access-Control-Allow-Methods", "GET, HEAD");
    soup_message_headers_replace(headers, "Access-Control-Allow-Headers", "Range");
    soup_server_message_set_status(msg, 204, nullptr);
    return;
  }
  if (!route.empty() && route.front() == '/') route.remove_prefix(1);
  if (route.substr(0, kAnswerRoute.size()) == kAnswerRoute) {
    return serve_answer(msg, tickets, route.substr(kAnswerRoute.size()));
  }
  if (method != SOUP_METHOD_GET && method != SOUP_METHOD_HEAD) {
    return respond(msg, 405, kTextType, "Method Not Allowed");
  }
  serve_file(msg, decoded(route).value_or(""));
}

}  // namespace

struct MediaListener::Impl {
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  std::thread thread;
  Gate gate;  // a copy, for the accessors
  AnswerTickets tickets;
  // The timer that forgets unfetched answers, while any are kept.
  std::mutex sweep_mutex;
  GSource* sweep = nullptr;
};

MediaListener::MediaListener() : impl_(std::make_unique<Impl>()) {}

MediaListener::~MediaListener() {
  Impl* d = impl_.get();
  if (!d->thread.joinable()) return;
  {
    std::lock_guard lock(d->sweep_mutex);
    if (d->sweep) {
      g_source_destroy(d->sweep);
      g_source_unref(d->sweep);
      d->sweep = nullptr;
    }
  }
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
        page_origin, [d](SoupServerMessage* msg, std::string_view route, std::string&) { route_media(msg, route, d->tickets); }});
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

std::optional<std::string> MediaListener::keep_answer(catalogue::JsonText& answer) {
  Impl* d = impl_.get();
  if (!d->thread.joinable()) return std::nullopt;
  std::optional<std::string> ticket = d->tickets.keep(answer, AnswerTickets::Clock::now());
  if (!ticket) return std::nullopt;
  {
    // A sweep a little past the lifetime, and again while answers stay.
    std::lock_guard lock(d->sweep_mutex);
    if (!d->sweep) {
      const auto period = std::chrono::duration_cast<std::chrono::seconds>(d->tickets.lifetime()).count() + 1;
      d->sweep = g_timeout_source_new_seconds(static_cast<guint>(period));
      g_source_set_callback(
          d->sweep,
          [](gpointer data) -> gboolean {
            auto* impl = static_cast<Impl*>(data);
            std::lock_guard sweeping(impl->sweep_mutex);
            // Gone already: the listener is being destroyed.
            if (!impl->sweep) return G_SOURCE_REMOVE;
            if (impl->tickets.sweep(AnswerTickets::Clock::now()) > 0) return G_SOURCE_CONTINUE;
            g_source_unref(impl->sweep);
            impl->sweep = nullptr;
            return G_SOURCE_REMOVE;
          },
          d, nullptr);
      g_source_attach(d->sweep, d->context);
    }
  }
  return url_prefix() + std::string(kAnswerRoute) + *ticket;
}

}  // namespace tolvy::shell::http
