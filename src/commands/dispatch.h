// The dispatcher: routes the page's 39 named commands to their handlers,
// reading each argument by its camelCase key in declared order and injecting
// the managed state. Its command table is also the one place that says how
// a host schedules each command (Schedule): most wait their turn on the
// host's one FIFO command thread, `cancel_scan` is answered on arrival, and
// `add_folder` waits for its folder picker off that thread before its library
// step is queued. Safe to call from any thread; never from the GTK main
// thread for a queued command.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/state.h"
#include "catalogue/answer_buffer.h"

namespace tolvy::commands {

// A command call's payload: a parsed JSON value, or raw bytes (nullopt), and
// the call's place in arrival order, drawn by the host (App::arrive) when the
// call reached it; 0 when the caller drew none: the dispatcher then draws one
// as it runs the call.
struct Payload {
  std::optional<nlohmann::json> json;
  std::uint64_t arrival = 0;
};

// Answers a call exactly once: ok with the JSON text of the result, or
// failure with the JSON text of the error value (a JSON string).
using Responder = std::function<void(bool ok, catalogue::JsonText json_text)>;

// How a host runs a command, as the command table says for each name.
enum class Schedule {
  // On the host's one FIFO command thread, behind every call that arrived
  // before it, so the window never waits for the library.
  Queued,
  // At once, on the thread the call arrived on: it reads and writes no
  // library state, takes no lock and never waits (`cancel_scan`, which must
  // not wait behind the calls before it).
  OnArrival,
  // Started on arrival, it waits for its dialog off the command thread (a
  // thread of its own, or none where the host's dialogs wait without one);
  // its library step is then queued behind the calls before it
  // (`add_folder`).
  OwnThread,
};

// Queues a command's later step on the host's command thread. An empty queue
// runs the step where the wait ended.
using Queue = std::function<void(std::function<void()>)>;

// The schedule of one of the 39 commands; nullopt for any other name.
std::optional<Schedule> schedule_of(std::string_view name);

// True when `name` is one of the 39 commands; the call is then answered (or,
// for an OwnThread command, its wait started: it answers once its queued
// step ran). False, without answering or reading the payload, for any other
// name: the host then answers "Command {name} not found". The host calls it
// where the command's Schedule says; `queue` takes an OwnThread command's
// library step.
bool invoke_handler(App& app, const std::string& name, const Payload& payload, Responder respond,
                    const Queue& queue = {});

}  // namespace tolvy::commands
