#include "shell/gtk/bridge.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "catalogue/answer_buffer.h"
#include "shell/gtk/main_thread.h"
#include "shell/gtk/tooltip.h"
#include "shell/host/embedded.h"
#include "shell/host/json_depth.h"
#include "shell/http/listener.h"
#include "shell/http/media_listener.h"
#include "util/log.h"

namespace tolvy::shell::gtk {
namespace {

using nlohmann::json;

constexpr const char* kHandlerName = "tolvy";
constexpr const char* kDeliverName = "__TOLVY_DESKTOP_DELIVER__";
constexpr const char* kAssetPrefixMark = "$ASSET_PREFIX";
// Answers from this size on are fetched by the page from the media listener
// instead of crossing the message channel.
constexpr std::size_t kFetchedAnswerBytes = 1024 * 1024;

std::string json_text(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

// The reply of one call, kept until the answer is back on the main thread.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  ~PendingReply() {
    // WebKit's objects are let go on the thread that owns them.
    WebKitScriptMessageReply* r = reply;
    JSCContext* c = context;
    auto release = [r, c] {
      webkit_script_message_reply_unref(r);
      g_object_unref(c);
    };
    if (on_main_thread()) release();
    else post_to_main(release);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  // Main thread. `value_json` is the JSON text of the value or error. The
  // text goes into the page's string as it is, with no envelope around it:
  // an answer of tens of MB costs a copy less, and fresh memory is slow.
  void send(bool ok, catalogue::JsonText value_json) {
    if (value_json.empty()) value_json = catalogue::JsonText("null");
    GBytes* bytes = http::bytes_of(std::move(value_json));
    JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
    g_bytes_unref(bytes);
    reply_with({jsc_value_new_boolean(context, ok), value});
  }

  // Main thread. The answer was kept for the page to fetch from `url`.
  void send_fetched(bool ok, const std::string& url) {
    reply_with({jsc_value_new_boolean(context, ok), jsc_value_new_null(context), jsc_value_new_string(context, url.c_str())});
  }

 private:
  // Main thread. Replies with the array of `items` and lets them go.
  void reply_with(std::initializer_list<JSCValue*> items) {
    GPtrArray* array = g_ptr_array_new_with_free_func(g_object_unref);
    for (JSCValue* item : items) g_ptr_array_add(array, item);
    JSCValue* answer = jsc_value_new_array_from_garray(context, array);
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    g_ptr_array_unref(array);
  }
};

void answer_on_main(std::shared_ptr<PendingReply> pending, bool ok, catalogue::JsonText text, http::MediaListener* media) {
  if (media && text.size() >= kFetchedAnswerBytes) {
    // When the listener keeps no more, the answer crosses the channel after all.
    if (std::optional<std::string> url = media->keep_answer(text)) {
      if (on_main_thread()) return pending->send_fetched(ok, *url);
      post_to_main([pending, ok, url = std::move(*url)] { pending->send_fetched(ok, url); });
      return;
    }
  }
  if (on_main_thread()) return pending->send(ok, std::move(text));
  // Shared, as the main loop's work must be copyable; run once, never copied.
  auto answer = std::make_shared<catalogue::JsonText>(std::move(text));
  post_to_main([pending, ok, answer] { pending->send(ok, std::move(*answer)); });
}

void connect_page(DesktopHost& host) {
  if (host.page_reader) host.events.detach(*host.page_reader);
  host.page_reader = host.events.attach();
  schedule_event_delivery(host);
}

bool page_is_ours(DesktopHost& host) {
  const char* uri = host.view ? webkit_web_view_get_uri(host.view) : nullptr;
  std::string prefix = std::string(kPageOrigin) + "/";
  return uri && std::string(uri).rfind(prefix, 0) == 0;
}

struct HandlerData {
  DesktopHost* host;
  HostBackend* backend;
};

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto* d = static_cast<HandlerData*>(data);
  DesktopHost& host = *d->host;
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  auto refuse = [&](const std::string& text) {
    pending->send(false, catalogue::JsonText(json_text(json(text))));
    return TRUE;
  };
  // Only the application's own page talks to the host.
  if (!page_is_ours(host)) return refuse("This page may not call the host");
  if (!jsc_value_is_string(value)) return refuse("The call is not a message of the host's bridge");
  char* raw = jsc_value_to_string(value);
  const std::string text = raw ? raw : "";
  g_free(raw);
  if (!json_depth_within(text)) return refuse(kJsonTooDeep);
  json message = json::parse(text, nullptr, false);
  if (!message.is_object()) return refuse("The call is not a message of the host's bridge");

  if (message.contains("connect")) {
    connect_page(host);
    pending->send(true, catalogue::JsonText("null"));
    return TRUE;
  }
  // Not a command: the tooltip belongs to the window, so it goes down on the
  // main loop at once instead of waiting behind commands.
  if (message.contains("hideTooltip")) {
    hide_tooltip(host);
    pending->send(true, catalogue::JsonText("null"));
    return TRUE;
  }
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) return refuse("The call names no command");
  std::string name = cmd->get<std::string>();
  commands::Payload payload;
  auto args = message.find("args");
  payload.json = (args == message.end() || args->is_null()) ? json::object() : *args;

  HostBackend* backend = d->backend;
  App* app = &host.app;
  bool log = host.log_ipc;
  http::MediaListener* media = host.media;
  submit_ipc(host.commands, *app, *backend, name, std::move(payload),
             [pending, name, log, media](bool ok, catalogue::JsonText text) {
               // One line per answered call, for the smoke test and for debugging.
               if (log) log_line(std::string("tolvy ipc: ") + (ok ? "ok" : "error") + " " + name);
               answer_on_main(pending, ok, std::move(text), media);
             });
  return TRUE;
}

// The payload as a script literal: JSON text re-written with every
// non-ASCII character escaped; text that is not JSON arrives as a string.
std::string payload_literal(const std::string& payload_json) {
  json j = json::parse(payload_json, nullptr, false);
  if (j.is_discarded()) j = payload_json;
  return j.dump(-1, ' ', true, json::error_handler_t::replace);
}

void on_delivered(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (v) g_object_unref(v);
  if (error) {
    log_line(std::string("tolvy: events could not be delivered to the page: ") + error->message);
    g_error_free(error);
  }
}

void deliver_events(DesktopHost& host) {
  host.drain_scheduled.store(false);
  if (!host.page_reader || !host.view) return;
  auto batch = host.events.take(*host.page_reader, std::chrono::milliseconds(0));
  if (batch.empty()) return;
  std::string script = std::string("window.") + kDeliverName + "([";
  bool first = true;
  for (const QueuedEvent& e : batch) {
    if (!first) script += ",";
    first = false;
    script += "[" + json(e.name).dump(-1, ' ', true, json::error_handler_t::replace) + "," +
              payload_literal(e.payload_json) + "]";
  }
  script += "]);";
  // Each evaluation reaches the page after the ones requested before it.
  webkit_web_view_evaluate_javascript(host.view, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, on_delivered, nullptr);
}

}  // namespace

bool install_bridge(WebKitUserContentManager* manager, DesktopHost& host, HostBackend& backend) {
  auto bridge = host_file(kBridgeScript);
  auto desktop_transport = host_file(kDesktopTransportScript);
  if (!bridge || !desktop_transport) {
    log_line("tolvy: the page bridge is not embedded in this build");
    return false;
  }
  std::string transport(*desktop_transport);
  transport.replace(transport.find(kAssetPrefixMark), std::string_view(kAssetPrefixMark).size(),
                    json(host.asset_prefix).dump(-1, ' ', true));
  std::string source = transport + "\n" + std::string(*bridge);
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);

  auto* data = new HandlerData{&host, &backend};  // lives as long as the window
  std::string signal = std::string("script-message-with-reply-received::") + kHandlerName;
  g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_message), data);
  return webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandlerName,
                                                                                nullptr);
}

void emit_to_page(DesktopHost& host, const std::string& event, const std::string& payload_json) {
  host.events.push(event, payload_json);
  schedule_event_delivery(host);
}

void schedule_event_delivery(DesktopHost& host) {
  if (host.drain_scheduled.exchange(true)) return;
  DesktopHost* h = &host;
  post_to_main([h] { deliver_events(*h); });
}

void disconnect_page(DesktopHost& host) {
  if (host.page_reader) host.events.detach(*host.page_reader);
  host.page_reader.reset();
}

}  // namespace tolvy::shell::gtk
