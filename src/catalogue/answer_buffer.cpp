#include "catalogue/answer_buffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <ostream>

namespace tolvy::catalogue {
namespace {

// A long answer's pages are asked for as huge pages: its first touch then
// costs one fault per 2 MiB instead of one per 4 KiB, which on a virtual
// machine is most of the time it takes to write. Small blocks keep plain
// pages; in a large one, what is resident beyond the written bytes stays
// under one huge page.
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kHugePagesFrom = 2 * kHugePage;

void ask_for_huge_pages(char* block, std::size_t size) {
  if (size < kHugePagesFrom) return;
  const auto start = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (start + size) & ~(kHugePage - 1);
  // Only advice: where the kernel declines, the pages stay plain.
  if (last > first) (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace

void PrintTo(const JsonText& t, std::ostream* os) { *os << t.view(); }

void JsonBuffer::reallocate(std::size_t capacity) {
  // realloc moves a large block by remapping its pages, without a copy, and
  // leaves the new bytes as they are (untouched pages stay unallocated).
  void* p = std::realloc(data_, capacity);
  if (p == nullptr) throw std::bad_alloc();
  data_ = static_cast<char*>(p);
  capacity_ = capacity;
  ask_for_huge_pages(data_, capacity_);
}

void JsonBuffer::grow(std::size_t n) {
  constexpr std::size_t kFirstCapacity = 256;
  reallocate(std::max({capacity_ * 2, length_ + n, kFirstCapacity}));
}

}  // namespace tolvy::catalogue
