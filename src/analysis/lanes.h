// Four f32 (or two f64) lanes for the analysis kernels. Every operation is the
// element-wise IEEE 754 operation of scalar code, rounded the same way, so a
// kernel that keeps each value's own order of operations gives the scalar
// kernel's values bit for bit; only independent values share a vector.
// GCC/Clang vector extensions: SSE2 on x86-64, plain code elsewhere.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tolvy::analysis::lanes {

using f4 = float __attribute__((vector_size(16)));
using d2 = double __attribute__((vector_size(16)));

inline f4 load(const float* p) {
  f4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void store(float* p, f4 v) { std::memcpy(p, &v, sizeof v); }
inline f4 splat(float x) { return f4{x, x, x, x}; }

inline d2 load(const double* p) {
  d2 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// a where a > b, else b: a NaN in a gives b, as `if (a > peak) peak = a` does.
inline f4 max_first(f4 a, f4 b) { return a > b ? a : b; }

inline f4 abs(f4 v) {
  using u4 = unsigned __attribute__((vector_size(16)));
  return reinterpret_cast<f4>(reinterpret_cast<u4>(v) & 0x7fffffffu);
}

// Correctly rounded, as std::sqrt of each lane.
inline f4 sqrt(f4 v) {
#if defined(__SSE2__)
  return reinterpret_cast<f4>(_mm_sqrt_ps(reinterpret_cast<__m128>(v)));
#else
  return f4{std::sqrt(v[0]), std::sqrt(v[1]), std::sqrt(v[2]), std::sqrt(v[3])};
#endif
}

// Rows a, b, c, d become columns: afterwards a holds the first value of each
// former row, b the second, and so on.
inline void transpose(f4& a, f4& b, f4& c, f4& d) {
  const f4 ab_lo = __builtin_shufflevector(a, b, 0, 4, 1, 5);
  const f4 ab_hi = __builtin_shufflevector(a, b, 2, 6, 3, 7);
  const f4 cd_lo = __builtin_shufflevector(c, d, 0, 4, 1, 5);
  const f4 cd_hi = __builtin_shufflevector(c, d, 2, 6, 3, 7);
  a = __builtin_shufflevector(ab_lo, cd_lo, 0, 1, 4, 5);
  b = __builtin_shufflevector(ab_lo, cd_lo, 2, 3, 6, 7);
  c = __builtin_shufflevector(ab_hi, cd_hi, 0, 1, 4, 5);
  d = __builtin_shufflevector(ab_hi, cd_hi, 2, 3, 6, 7);
}

}  // namespace tolvy::analysis::lanes
