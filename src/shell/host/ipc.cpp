/*
 * Carries one call from the page to its reply. submit_ipc stamps the arrival and chooses the
 * thread, handle_ipc separates application commands from plug-in operations, and handle_plugin
 * chooses a handler by plug-in name. The handlers return a Result or Status, which handle_plugin
 * turns into JSON text. Replies pass through one Answer whose shared flag lets only the first
 * through, even when a callback and an exception both try. The grant check has to run before
 * handle_plugin, which relies on the form of granted names.
 */
#include "shell/host/ipc.h"

#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "catalogue/answer_buffer.h"
#include "paths/absolute.h"
#include "shell/host/config.h"
#include "shell/linux/services.h"

namespace tolvy::shell {
namespace {

using nlohmann::json;

// The resource directory in the page's numbering of base directories.
constexpr int kResourceDirectory = 11;
constexpr const char* kHostEventPrefix = "tolvy://";

// The replace handler turns invalid UTF-8 inside a string into U+FFFD; with the default handler
// dump() would throw, and a reply or event would be lost over one bad byte.
std::string json_text(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

// Answers once; later answers (after an exception, say) are dropped.
class Answer {
 public:
  explicit Answer(commands::Responder r) : respond_(std::move(r)) {}
  void ok(const json& value) { send(true, json_text(value)); }
  void fail(const std::string& text) { send(false, json_text(json(text))); }
  bool answered() const { return done_->load(); }
  // The closure copies the responder and shares the flag, so it may outlive this Answer and still
  // count with it: once it has replied, a later fail() here is dropped, and the reverse.
  commands::Responder raw() const {
    auto done = done_;
    auto respond = respond_;
    return [done, respond](bool ok, catalogue::JsonText text) {
      if (!done->exchange(true)) respond(ok, std::move(text));
    };
  }

 private:
  void send(bool ok, catalogue::JsonText text) {
    // exchange() returns the old value, so of two threads replying at once exactly one sees false
    // and calls the responder.
    if (!done_->exchange(true)) respond_(ok, std::move(text));
  }
  commands::Responder respond_;
  std::shared_ptr<std::atomic<bool>> done_ = std::make_shared<std::atomic<bool>>(false);
};

std::string not_available(const std::string& name) { return name + " is not available"; }

// A missing key and a value of the wrong type are treated alike: {"url": 5} yields the fallback
// for "url".
std::string text_or(const json& args, const char* key, const std::string& fallback) {
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : fallback;
}

bool valid_event_name(const std::string& name) {
  if (name.empty()) return false;
  // The unsigned type matters: std::isalnum is undefined for negative values, which bytes of
  // non-ASCII text would be as plain char.
  for (unsigned char c : name) {
    if (!std::isalnum(c) && c != '-' && c != '/' && c != ':' && c != '_') return false;
  }
  return true;
}

Result<std::string> event_name_arg(const json& args) {
  std::string name = text_or(args, "event", "");
  if (!valid_event_name(name)) {
    return err("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`");
  }
  return name;
}

std::atomic<std::uint32_t> next_listener_id{1};

// The name is checked for every op. "listen" only hands out a fresh number and stores nothing, so
// "unlisten" has nothing to remove; any other op is handled as an emit to the whole page.
Result<json> event_op(App& app, const std::string& op, const json& args) {
  TOLVY_ASSIGN(std::string event, event_name_arg(args));
  if (op == "listen") return json(next_listener_id.fetch_add(1));
  if (op == "unlisten") return json(nullptr);
  // emit and emit_to: every listener of the page hears it, in order. The
  // host's own events (dialogs, window changes) cannot be forged by the page.
  if (event.rfind(kHostEventPrefix, 0) == 0) return err("Event " + event + " is reserved for the host");
  // A missing payload is sent as null, so the event still carries valid JSON text.
  json payload = args.contains("payload") ? args.at("payload") : json(nullptr);
  app.platform.emit(event, json_text(payload));
  return json(nullptr);
}

Result<json> app_op(const std::string& name, const std::string& op) {
  const Identity& id = app_context().identity;
  if (op == "version" || op == "shell_version") return json(id.version);
  if (op == "name") return json(id.product_name);
  if (op == "identifier") return json(id.identifier);
  return err(not_available(name));
}

std::string scheme_of(const std::string& url) {
  auto colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return "";
  std::string scheme = url.substr(0, colon);
  for (char& c : scheme) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return "";
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return scheme;
}

Result<json> opener_op(const std::string& name, const std::string& op, const json& args) {
  if (op == "open_url") {
    std::string url = text_or(args, "url", "");
    // An explicit null for "with" counts as absent; any other value asks for a particular program
    // and is refused.
    bool with_program = args.contains("with") && !args.at("with").is_null();
    if (url.empty() || with_program || !app_context().permissions.url_schemes.count(scheme_of(url))) {
      return err("Not allowed to open url " + url);
    }
    TOLVY_TRY(open_url(url));
    return json(nullptr);
  }
  if (op == "reveal_item_in_dir") {
    std::vector<std::string> paths;
    // An array in "paths" wins; otherwise a single text in "path" is taken, even when "paths" is
    // present with another type.
    const json* list = args.contains("paths") ? &args.at("paths") : nullptr;
    if (list && list->is_array()) {
      for (const json& p : *list) {
        if (!p.is_string()) return err("paths: expected a list of text");
        paths.push_back(p.get<std::string>());
      }
    } else if (args.contains("path") && args.at("path").is_string()) {
      paths.push_back(args.at("path").get<std::string>());
    } else {
      return err("paths: expected a list of text");
    }
    if (paths.empty()) return err("No path to reveal");
    // Every path is checked before any is revealed, so one bad path refuses the whole request.
    for (const auto& p : paths) TOLVY_TRY(tolvy::paths::check_absolute_path(p));
    TOLVY_TRY(reveal_paths(paths));
    return json(nullptr);
  }
  return err(not_available(name));
}

Result<json> path_op(const std::string& name, const std::string& op, const json& args) {
  if (op != "resolve_directory") return err(not_available(name));
  const json dir = args.value("directory", json(nullptr));
  bool resource = (dir.is_number_integer() && dir.get<int>() == kResourceDirectory) ||
                  (dir.is_string() && (dir.get<std::string>() == "Resource" ||
                                       dir.get<std::string>() == "resource"));
  if (!resource) return err("Only the resource directory can be resolved");
  // From here the request is for the resource directory, named as 11, "Resource" or "resource"; an
  // empty path means the directory itself.
  std::filesystem::path base(resource_dir());
  std::string rel = text_or(args, "path", "");
  if (rel.empty()) return json(base.string());
  std::filesystem::path p(rel);
  if (p.is_absolute()) return err("Path " + rel + " must be relative to the resource directory");
  // Whole components are compared, so "a..b" passes while "a/../b" is refused although it would
  // stay inside. What is left for lexically_normal is tidying such as "icons/./a.png" to
  // "icons/a.png"; it works on the text alone and does not resolve symbolic links.
  for (const auto& part : p) {
    if (part == "..") return err("Path " + rel + " must not leave the resource directory");
  }
  return json((base / p).lexically_normal().string());
}

Status drag_op(HostBackend& backend, const json& args) {
  std::vector<std::string> paths;
  const json item = args.value("item", json(nullptr));
  // The item is either the list itself or an object holding it under "files". The pointer refers
  // into `item`, which must therefore stay alive through the loop.
  const json* files = item.is_array() ? &item : (item.is_object() && item.contains("files") ? &item.at("files") : nullptr);
  if (!files || !files->is_array()) return err("item: expected a list of paths");
  for (const json& p : *files) {
    if (!p.is_string()) return err("item: expected a list of paths");
    paths.push_back(p.get<std::string>());
    TOLVY_TRY(tolvy::paths::check_absolute_path(paths.back()));
  }
  std::string icon = text_or(args, "image", "");
  return backend.start_drag(paths, icon);
}

// Labels are settled in layers: defaults, then "buttons", then the separate label arguments.
// "YesNo" with okButtonLabel "Delete" gives "Delete" and "No". Absent or null "buttons" keeps the
// defaults, while an unknown set is an error.
Result<MessageBoxRequest> message_request(const json& args) {
  MessageBoxRequest req;
  if (!args.contains("message") || !args.at("message").is_string()) {
    return err("message: expected a string");
  }
  req.message = args.at("message").get<std::string>();
  req.title = text_or(args, "title", "");
  req.kind = text_or(args, "kind", "info");
  req.ok_label = "Ok";
  req.cancel_label = "";
  const json buttons = args.value("buttons", json(nullptr));
  if (buttons.is_string()) {
    std::string b = buttons.get<std::string>();
    if (b == "OkCancel") {
      req.cancel_label = "Cancel";
    } else if (b == "YesNo") {
      req.ok_label = "Yes";
      req.cancel_label = "No";
    } else if (b != "Ok") {
      return err("buttons: unknown set " + b);
    }
  } else if (buttons.is_object() && buttons.contains("OkCancelCustom") &&
             buttons.at("OkCancelCustom").is_array() && buttons.at("OkCancelCustom").size() == 2 &&
             buttons.at("OkCancelCustom").at(0).is_string() &&
             buttons.at("OkCancelCustom").at(1).is_string()) {
    req.ok_label = buttons.at("OkCancelCustom").at(0).get<std::string>();
    req.cancel_label = buttons.at("OkCancelCustom").at(1).get<std::string>();
  } else if (buttons.is_object() && buttons.contains("OkCustom") && buttons.at("OkCustom").is_string()) {
    req.ok_label = buttons.at("OkCustom").get<std::string>();
  } else if (!buttons.is_null()) {
    return err("buttons: unknown set");
  }
  // Labels given outside "buttons" (older callers) still count.
  req.ok_label = text_or(args, "okButtonLabel", req.ok_label);
  if (args.contains("cancelButtonLabel") && args.at("cancelButtonLabel").is_string()) {
    req.cancel_label = args.at("cancelButtonLabel").get<std::string>();
  }
  return req;
}

void handle_plugin(App& app, HostBackend& backend, const std::string& name, const json& args,
                   Answer& answer) {
  // "plugin:NAME|op" (the granted table holds only names of this form)
  auto bar = name.find('|');
  // 7 is the length of "plugin:". In "plugin:window|set_size" the bar is at 13, so the plug-in is
  // the 6 characters "window" and the op is "set_size".
  std::string plugin = name.substr(7, bar - 7);
  std::string op = name.substr(bar + 1);

  auto send = [&](const Result<json>& r) {
    if (r.ok()) answer.ok(r.value());
    else answer.fail(r.error());
  };
  auto send_status = [&](const Status& s) {
    if (s.ok()) answer.ok(json(nullptr));
    else answer.fail(s.error());
  };

  if (plugin == "event") return send(event_op(app, op, args));
  if (plugin == "app") return send(app_op(name, op));
  if (plugin == "opener") return send(opener_op(name, op, args));
  if (plugin == "path") return send(path_op(name, op, args));
  if (plugin == "drag") return send_status(drag_op(backend, args));
  if (plugin == "window" || plugin == "webview" || plugin == "window-state") {
    // The backend gets the full name, prefix included, because these three plug-ins share one
    // entry point.
    return send(backend.window_op(name, args));
  }
  if (plugin == "dialog" && op == "message") {
    auto req = message_request(args);
    if (!req.ok()) return answer.fail(req.error());
    // The user may take long to answer; the calls behind this one go on.
    auto respond = answer.raw();
    // The callback may run after handle_ipc has returned, so it holds only the closure from raw()
    // and no reference to `answer`.
    backend.message_box_async(std::move(req).value(), [respond](Result<std::string> label) {
      if (label.ok()) respond(true, json_text(json(label.value())));
      else respond(false, json_text(json(label.error())));
    });
    return;
  }
  // Granted operations without a handler end here too, such as those of "menu" and "tray" or the
  // dialog's "open".
  answer.fail(not_available(name));
}

}  // namespace

// The request and callback are copied into the thread, since the caller's may be gone by the time
// it runs. The thread is detached and uses `this`, so the backend must outlive any open box.
void HostBackend::message_box_async(const MessageBoxRequest& req, std::function<void(Result<std::string>)> done) {
  try {
    std::thread([this, req, done] {
      // An exception leaving a thread's function would terminate the process, so it becomes an
      // error reply instead.
      try {
        done(message_box(req));
      } catch (const std::exception& e) {
        done(err(std::string(e.what())));
      } catch (...) {
        done(err("message box failed"));
      }
    }).detach();
  } catch (const std::exception& e) {
    // Reached when no thread could be started; `done` then runs on the calling thread.
    done(err(std::string(e.what())));
  }
}

std::string resource_dir() {
  std::error_code ec;
  // On Linux this link names the running executable, whatever the working directory; the working
  // directory is used only if the link cannot be read.
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::filesystem::current_path(ec).string();
  std::filesystem::path dir = exe.parent_path();
  // Installed, the program is PREFIX/bin/tolvy and its files are in
  // PREFIX/share/tolvy; in the build folder they sit beside it.
  std::filesystem::path installed = dir.parent_path() / "share" / app_context().identity.package_short_name;
  // An "icons" folder beside the executable wins over an installed share folder. For
  // /usr/bin/tolvy without one, the candidate is the package's folder under /usr/share; if that is
  // missing too, the executable's folder is returned.
  if (!std::filesystem::is_directory(dir / "icons", ec) && std::filesystem::is_directory(installed, ec)) {
    return installed.string();
  }
  return dir.string();
}

void handle_ipc(App& app, HostBackend& backend, const std::string& name,
                const commands::Payload& payload, commands::Responder respond,
                const commands::Queue& queue) {
  Answer answer(std::move(respond));
  try {
    if (name.rfind("plugin:", 0) != 0) {
      // False means the name was declined. Otherwise the command replies through the closure,
      // possibly after this function has returned.
      if (!commands::invoke_handler(app, name, payload, answer.raw(), queue)) {
        answer.fail("Command " + name + " not found");
      }
      return;
    }
    const AppContext& ctx = app_context();
    // Both must hold: the operation is in the resolved table, and the window itself is covered by
    // the grants.
    if (!ctx.permissions.operations.count(name) || !window_granted(ctx, ctx.window.label)) {
      return answer.fail("Command " + name + " not allowed by ACL");
    }
    if (!payload.json) return answer.fail(name + " expects a JSON object of arguments");
    // Any other JSON value becomes an empty object, because json::value() in the handlers throws
    // on anything but an object.
    const json args = payload.json->is_object() ? *payload.json : json::object();
    handle_plugin(app, backend, name, args, answer);
  } catch (const std::exception& e) {
    answer.fail(e.what());
  } catch (...) {
    answer.fail("the call failed");
  }
}

void submit_ipc(CommandThread& commands, App& app, HostBackend& backend, const std::string& name,
                commands::Payload payload, commands::Responder respond) {
  // Drawn on the calling thread before any queueing, so the number reflects arrival and not the
  // moment the call runs.
  payload.arrival = app.arrive();
  const commands::Schedule schedule = commands::schedule_of(name).value_or(commands::Schedule::Queued);
  if (schedule != commands::Schedule::Queued) {
    handle_ipc(app, backend, name, payload, std::move(respond),
               [&commands](std::function<void()> step) { commands.post(std::move(step)); });
    return;
  }
  // The name, payload and responder are owned by the queued step, but app and backend are
  // references and must outlive the queue. No queue is passed on, since the step already runs on
  // the command thread.
  commands.post([&app, &backend, name, payload = std::move(payload), respond = std::move(respond)] {
    handle_ipc(app, backend, name, payload, respond);
  });
}

}  // namespace tolvy::shell
