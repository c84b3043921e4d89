// The host's own files compiled into the program: the configuration and its
// capability, the icons, and the page bridge with its transports. Looked up
// by name; safe from any thread.
#pragma once

#include <optional>
#include <string_view>

namespace tolvy::shell {

// Names of the embedded host files.
inline constexpr std::string_view kConfigFile = "tolvy.conf.json";
inline constexpr std::string_view kCapabilityFile = "capabilities/default.json";
inline constexpr std::string_view kBridgeScript = "bridge.js";
inline constexpr std::string_view kServeTransportScript = "serve-transport.js";
inline constexpr std::string_view kDesktopTransportScript = "desktop-transport.js";
inline constexpr std::string_view kWindowIconFile = "icons/32x32.png";

// The bytes of an embedded host file; nullopt for an unknown name.
std::optional<std::string_view> host_file(std::string_view name);

}  // namespace tolvy::shell
