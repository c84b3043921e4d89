// Sending an event from a job's thread, where nothing is left to report a
// failure to: the event goes out, or is dropped. Safe from any thread.
#pragma once

#include <string>

#include "app/state.h"

namespace tolvy {

// Emits the event through the app's platform; a failure to send is ignored.
void emit_quietly(App& app, const char* event, const std::string& payload) noexcept;

}  // namespace tolvy
