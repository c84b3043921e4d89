// Seeded random path strings for tests that feed arbitrary bytes to path
// readers: mostly characters drawn from a given alphabet, every third string
// raw bytes 0..255. The same list for the same arguments on every run.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tolvy::test {

// `count` strings of 0..`max_length` characters; string i is raw bytes when
// i % 3 == 0, else characters of `alphabet`.
std::vector<std::string> random_paths(std::string_view alphabet, std::size_t max_length, int count = 3000);

}  // namespace tolvy::test
