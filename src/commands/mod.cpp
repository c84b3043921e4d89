#include "commands/mod.h"

namespace tolvy::commands {

// Routing is not built yet: every name is declined.
bool invoke_handler(App&, const std::string&, const Payload&, Responder) { return false; }

}  // namespace tolvy::commands
