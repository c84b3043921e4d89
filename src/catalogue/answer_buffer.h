// The answer of a command as the hosts receive it, and the buffer the file
// list is written into. The list is the one answer that runs to hundreds of
// megabytes, so its bytes live in one block from malloc that is never filled
// ahead of its writer and that the hosts hand on to their transport without a
// copy. Plain values; a buffer belongs to one thread at a time.
#pragma once

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>

namespace tolvy::catalogue {

// The JSON text of an answer, owning its bytes: either a std::string or a
// block from malloc that a host can hand to a transport which frees it
// (g_free is free) without copying it. Converts to std::string by moving the
// former and copying the latter.
class JsonText {
 public:
  JsonText() = default;
  JsonText(std::string text) : text_(std::move(text)) {}  // NOLINT(google-explicit-constructor)
  JsonText(const char* text) : text_(text) {}             // NOLINT(google-explicit-constructor)
  // Takes over `block` (from malloc, or null when `size` is 0) holding `size` bytes.
  static JsonText adopt(char* block, std::size_t size) {
    JsonText t;
    t.block_ = block;
    t.block_size_ = size;
    return t;
  }
  JsonText(JsonText&& o) noexcept
      : text_(std::move(o.text_)), block_(std::exchange(o.block_, nullptr)), block_size_(std::exchange(o.block_size_, 0)) {}
  JsonText& operator=(JsonText&& o) noexcept {
    if (this != &o) {
      std::free(block_);
      text_ = std::move(o.text_);
      block_ = std::exchange(o.block_, nullptr);
      block_size_ = std::exchange(o.block_size_, 0);
    }
    return *this;
  }
  JsonText(const JsonText&) = delete;
  JsonText& operator=(const JsonText&) = delete;
  ~JsonText() { std::free(block_); }

  std::string_view view() const { return block_ ? std::string_view(block_, block_size_) : std::string_view(text_); }
  std::size_t size() const { return view().size(); }
  bool empty() const { return view().empty(); }
  // True when the bytes are a block from malloc (see release_block).
  bool is_block() const { return block_ != nullptr; }
  // The block from malloc, now the caller's to free, and its size in `size`;
  // null (and nothing released) when the text is held as a std::string.
  char* release_block(std::size_t& size) {
    size = block_size_;
    block_size_ = 0;
    return std::exchange(block_, nullptr);
  }

  operator std::string() && {  // NOLINT(google-explicit-constructor)
    if (!block_) return std::move(text_);
    std::string out(block_, block_size_);
    std::free(std::exchange(block_, nullptr));
    block_size_ = 0;
    return out;
  }

  friend bool operator==(const JsonText& a, std::string_view b) { return a.view() == b; }
  // For test failure messages.
  friend void PrintTo(const JsonText& t, std::ostream* os);

 private:
  std::string text_;
  char* block_ = nullptr;
  std::size_t block_size_ = 0;
};

// A growing text that writers fill through raw pointers: `room(n)` gives n
// writable bytes at the end, `advance` marks how many were written. Long
// answers are laid out this way without a capacity check per character. The
// bytes live in one block from malloc that grows by doubling and is never
// filled ahead of the writers: a large block grows by remapping its pages, so
// each byte of a long answer is touched once, by the writer, and the block
// becomes the answer (`take`) without a copy.
class JsonBuffer {
 public:
  JsonBuffer() = default;
  // `reserve` bytes are allocated up front; untouched pages cost no memory.
  explicit JsonBuffer(std::size_t reserve) {
    if (reserve > 0) reallocate(reserve);
  }
  JsonBuffer(JsonBuffer&& o) noexcept
      : data_(std::exchange(o.data_, nullptr)), length_(std::exchange(o.length_, 0)),
        capacity_(std::exchange(o.capacity_, 0)) {}
  JsonBuffer& operator=(JsonBuffer&& o) noexcept {
    if (this != &o) {
      std::free(data_);
      data_ = std::exchange(o.data_, nullptr);
      length_ = std::exchange(o.length_, 0);
      capacity_ = std::exchange(o.capacity_, 0);
    }
    return *this;
  }
  JsonBuffer(const JsonBuffer&) = delete;
  JsonBuffer& operator=(const JsonBuffer&) = delete;
  ~JsonBuffer() { std::free(data_); }

  char* room(std::size_t n) {
    if (capacity_ - length_ < n) grow(n);
    return data_ + length_;
  }
  void advance(const char* end) {
    assert(end >= data_ + length_ && end <= data_ + capacity_);
    length_ = static_cast<std::size_t>(end - data_);
  }
  void append(std::string_view s) {
    char* p = room(s.size());
    if (!s.empty()) std::memcpy(p, s.data(), s.size());
    length_ += s.size();
  }
  void push_back(char c) {
    *room(1) = c;
    ++length_;
  }
  std::string_view view() const { return std::string_view(data_, length_); }
  // The written bytes as an answer; the buffer is empty afterwards.
  JsonText take() {
    JsonText out = JsonText::adopt(data_, length_);
    data_ = nullptr;
    length_ = capacity_ = 0;
    return out;
  }
  // The written bytes copied into a std::string; the buffer is empty afterwards.
  std::string take_string() { return std::string(take()); }

 private:
  void grow(std::size_t n);
  void reallocate(std::size_t capacity);

  char* data_ = nullptr;      // from malloc; bytes past length_ are unwritten
  std::size_t length_ = 0;    // bytes written
  std::size_t capacity_ = 0;  // bytes allocated
};

}  // namespace tolvy::catalogue
