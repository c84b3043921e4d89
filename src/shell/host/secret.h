// Per-run secrets of the hosts: the access tokens that keep other local
// programs and web pages away from the loopback origins. Safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tolvy::shell {

// `bytes` random bytes from the kernel as lower-case hex; aborts when the
// kernel has none to give, since a guessable token would open the host.
std::string random_hex(std::size_t bytes);

// Equal and not empty, compared without an early exit so a token cannot be
// guessed by timing.
bool same_secret(std::string_view a, std::string_view b);

}  // namespace tolvy::shell
