// JSON output for everything the core sends to the page: command answers,
// error values and event payloads. A small direct writer appends compact JSON
// to a string (large answers such as the file list are written without a
// DOM); floats use the shortest text that reads back as the same value, with
// non-finite values as null, and invalid UTF-8 in texts becomes U+FFFD.
// Plain values; a writer belongs to one thread at a time.
#pragma once

#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace tolvy::util {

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

// Room the raw writers below need: a text of n bytes as a JSON string (a
// control byte grows sixfold), and any number or null.
constexpr std::size_t json_string_room(std::size_t n) { return 6 * n + 2; }
inline constexpr std::size_t kJsonNumberRoom = 32;

// Raw writers: each writes at `out`, which has the room given above, and
// returns the end of what it wrote. The JsonWriter calls of the same name
// write the same bytes.
char* write_json_string(char* out, std::string_view s);
char* write_json_i64(char* out, std::int64_t v);
// NaN and the infinities as null.
char* write_json_f64(char* out, double v);

// Appends compact JSON. The caller keeps the structure well formed: a key
// before every value inside an object, matching begin/end calls; debug builds
// assert it.
class JsonWriter {
 public:
  JsonWriter() = default;
  explicit JsonWriter(std::size_t reserve) : out_(reserve) {}

  JsonWriter& begin_object();
  JsonWriter& end_object();
  JsonWriter& begin_array();
  JsonWriter& end_array();
  // An object key; the next call writes its value.
  JsonWriter& key(std::string_view k);

  JsonWriter& string(std::string_view s);
  JsonWriter& i64(std::int64_t v);
  JsonWriter& u64(std::uint64_t v);
  JsonWriter& boolean(bool v);
  JsonWriter& null();
  // Shortest round-trip text; NaN and the infinities as null.
  JsonWriter& f64(double v);
  // Shortest text that reads back as the same float32 (0.1f as 0.1).
  JsonWriter& f32(float v);
  // A value that is already JSON text.
  JsonWriter& raw(std::string_view json_text);

  JsonWriter& opt_string(const std::optional<std::string>& s) { return s ? string(*s) : null(); }
  JsonWriter& opt_i64(const std::optional<std::int64_t>& v) { return v ? i64(*v) : null(); }
  JsonWriter& opt_f64(const std::optional<double>& v) { return v ? f64(*v) : null(); }

  std::string_view str() const { return out_.view(); }
  std::string take() {
    assert(open_.empty() && "every begin_object/begin_array needs its end");
    return out_.take_string();
  }
  // The same text as an answer, without a copy.
  JsonText take_text() {
    assert(open_.empty() && "every begin_object/begin_array needs its end");
    return out_.take();
  }

 private:
  // Before a key (`key` true) or a value, including an opening bracket.
  void separate(bool key = false) {
#ifndef NDEBUG
    const bool in_object = !open_.empty() && open_.back() == '{';
    if (key) {
      assert(in_object && !key_written_ && "a key belongs inside an object, once per value");
    } else {
      assert((!in_object || key_written_) && "a value inside an object needs its key first");
    }
    key_written_ = key;
#else
    (void)key;
#endif
    if (need_comma_) out_.push_back(',');
    need_comma_ = true;
  }
  // The open brackets, innermost last; tracked in debug builds only.
  void open(char bracket) {
#ifndef NDEBUG
    open_.push_back(bracket);
#else
    (void)bracket;
#endif
  }
  void close(char bracket) {
#ifndef NDEBUG
    assert(!open_.empty() && open_.back() == bracket && !key_written_ && "end matches the innermost begin");
    open_.pop_back();
#else
    (void)bracket;
#endif
  }

  JsonBuffer out_;
  bool need_comma_ = false;
#ifndef NDEBUG
  std::vector<char> open_;
  bool key_written_ = false;
#endif
};

// Shortest round-trip decimal text of a finite double, in the form
// "3.0", "0.1", "1e21", "1.5e-7" (an integral value keeps ".0").
std::string format_f64(double v);
// The same for a float32 value.
std::string format_f32(float v);

// `s` as a JSON string literal (quotes, escapes, invalid UTF-8 replaced).
std::string json_string(std::string_view s);


// Writes any parsed JSON value (object keys in the value's own order).
void write_json(JsonWriter& w, const nlohmann::json& v);
void write_json(JsonWriter& w, const nlohmann::ordered_json& v);

// Plain values, so that answers of any type can be written generically.
inline void write_json(JsonWriter& w, bool v) { w.boolean(v); }
inline void write_json(JsonWriter& w, std::int64_t v) { w.i64(v); }
inline void write_json(JsonWriter& w, std::uint64_t v) { w.u64(v); }
inline void write_json(JsonWriter& w, std::uint32_t v) { w.u64(v); }
inline void write_json(JsonWriter& w, double v) { w.f64(v); }
inline void write_json(JsonWriter& w, float v) { w.f32(v); }
inline void write_json(JsonWriter& w, std::string_view v) { w.string(v); }
inline void write_json(JsonWriter& w, const std::string& v) { w.string(v); }
inline void write_json(JsonWriter& w, const char* v) { w.string(v); }

template <class T>
void write_json(JsonWriter& w, const std::optional<T>& v) {
  if (v) {
    write_json(w, *v);
  } else {
    w.null();
  }
}

template <class T>
void write_json(JsonWriter& w, const std::vector<T>& list) {
  w.begin_array();
  for (const auto& item : list) write_json(w, item);
  w.end_array();
}

// The whole JSON text of one value.
template <class T>
std::string to_json(const T& value) {
  JsonWriter w;
  write_json(w, value);
  return w.take();
}

// The same as an answer, without a copy of a long text.
template <class T>
JsonText to_json_text(const T& value) {
  JsonWriter w;
  write_json(w, value);
  return w.take_text();
}

}  // namespace tolvy::util
