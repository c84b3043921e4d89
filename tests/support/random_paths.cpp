/*
 * Generates repeatable strings by seeding a fresh generator on every call.
 */
#include "support/random_paths.h"

#include <random>

namespace tolvy::test {
namespace {

constexpr unsigned kSeed = 20240611;

}  // namespace

std::vector<std::string> random_paths(std::string_view alphabet, std::size_t max_length, int count) {
  std::mt19937 rng(kSeed);
  // The alphabet must not be empty: size() - 1 would wrap around.
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1), len(0, max_length);
  std::uniform_int_distribution<int> byte(0, 255);
  std::vector<std::string> out;
  for (int round = 0; round < count; ++round) {
    std::string path;
    const std::size_t n = len(rng);
    for (std::size_t k = 0; k < n; ++k) {
      // Raw strings may contain zero bytes and slashes.
      path.push_back(round % 3 == 0 ? static_cast<char>(byte(rng)) : alphabet[pick(rng)]);
    }
    out.push_back(std::move(path));
  }
  return out;
}

}  // namespace tolvy::test
