// How a second start asks the first to show its window. The first listens on
// a local socket in a folder of ours inside $XDG_RUNTIME_DIR (mode 0700, so
// no other user can reach it or see which libraries are open) and answers
// only a peer of its own user. A connection means "raise"; a burst of them
// raises once: connections are accepted and dropped on a thread of their
// own, and the raise is posted to the main loop at most once per quiet
// period. Without $XDG_RUNTIME_DIR nothing listens: the lock alone keeps a
// second start out, it just cannot raise the window.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tolvy::shell {

inline constexpr std::chrono::milliseconds kRaiseQuietPeriod{500};

// The socket of the library in `data_folder`: $XDG_RUNTIME_DIR/
// com.quenvar.tolvy/raise-DIGEST; nullopt when $XDG_RUNTIME_DIR is unset or
// not absolute, or the address would not fit.
std::optional<std::string> raise_socket_path(const std::filesystem::path& data_folder);

// Listens for raise requests for the library in `data_folder` (call it only
// while holding that library's lock: a socket left by a previous run is
// replaced); `raise` runs on the thread-default main context of the caller,
// at most once per `quiet` however many requests arrive. False when the
// folder of ours is not ours alone (a link, another owner, open to others)
// or the socket cannot be made.
bool listen_for_raise(const std::filesystem::path& data_folder, std::function<void()> raise,
                      std::chrono::milliseconds quiet = kRaiseQuietPeriod);

// Asks the process that listens for `data_folder` to raise its window and
// waits (2 s at most) for it to take the request; false when none listens
// (a loopback host has no window) or it refused.
bool request_raise(const std::filesystem::path& data_folder);

}  // namespace tolvy::shell
