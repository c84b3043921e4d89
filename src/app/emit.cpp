#include "app/emit.h"

namespace tolvy {

void emit_quietly(App& app, const char* event, const std::string& payload) noexcept {
  try {
    app.platform.emit(event, payload);
  } catch (...) {
    // A failure to send is ignored.
  }
}

}  // namespace tolvy
