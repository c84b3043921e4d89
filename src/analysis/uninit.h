// A vector whose growth leaves new elements of trivial types uninitialised:
// for buffers that are always written before they are read, so growing one
// neither zero-fills nor touches pages it is about to overwrite.
#pragma once

#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace tolvy::analysis {

template <class T>
struct UninitAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitAllocator<U>;
  };
  UninitAllocator() = default;
  template <class U>
  UninitAllocator(const UninitAllocator<U>&) noexcept {}

  // Value-initialisation (what resize() asks for) becomes default
  // initialisation: nothing written for trivial types.
  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

template <class T>
using UninitVector = std::vector<T, UninitAllocator<T>>;

// Grows `v` to at least `n` elements, never shrinking it, so a buffer kept
// from file to file reaches the largest size asked for and stays there.
template <class T>
void grow_to(UninitVector<T>& v, std::size_t n) {
  if (v.size() < n) v.resize(n);
}

}  // namespace tolvy::analysis
