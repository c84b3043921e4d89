// Deterministic noise for signal tests: xorshift32 values in -1 .. 1, the
// same sequence on every platform for a given seed. One generator per test;
// not shared between threads.
#pragma once

#include <cstdint>

namespace tolvy::test {

struct Noise {
  std::uint32_t state = 0x9e3779b9u;  // the seed; never 0
  // The next value, in -1 .. 1.
  float next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<float>(state) / 4294967296.0f * 2.0f - 1.0f;
  }
};

}  // namespace tolvy::test
