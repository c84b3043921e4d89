// The dispatcher: routes the page's 39 named commands to their handlers,
// reading each argument by its camelCase key in declared order and injecting
// the managed state. Safe to call from any thread; hosts call it from their
// one FIFO command thread, never from the GTK main thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/state.h"
#include "catalogue/answer_buffer.h"

namespace tolvy::commands {

// A command call's payload: a parsed JSON value, or raw bytes (nullopt).
struct Payload {
  std::optional<nlohmann::json> json;
};

// Answers a call exactly once: ok with the JSON text of the result, or
// failure with the JSON text of the error value (a JSON string).
using Responder = std::function<void(bool ok, catalogue::JsonText json_text)>;

// True when `name` is one of the 39 commands; the call is then answered (or,
// for add_folder, handed to the task that will answer it). False, without
// answering or reading the payload, for any other name: the host then answers
// "Command {name} not found".
bool invoke_handler(App& app, const std::string& name, const Payload& payload, Responder respond);

// True for a command that reads and writes no library state, takes no lock
// and never waits (`cancel_scan`): a host may run it on arrival instead of
// queueing it behind the calls before it.
bool answers_on_arrival(std::string_view name);

}  // namespace tolvy::commands
