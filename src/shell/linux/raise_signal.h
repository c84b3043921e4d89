// How a second start asks the first to show its window: the first listens on
// a local socket named after its library's data folder (an abstract address,
// so nothing is written to disk), and any connection to it means "raise".
// Plain GIO; the listener runs on the thread-default main loop.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace tolvy::shell {

// Listens for raise requests for the library in `data_folder`; `raise` runs
// on the main loop for each. False when the address is taken or unusable.
bool listen_for_raise(const std::filesystem::path& data_folder, std::function<void()> raise);

// Asks the process that listens for `data_folder` to raise its window; false
// when none listens (a loopback host has no window).
bool request_raise(const std::filesystem::path& data_folder);

}  // namespace tolvy::shell
