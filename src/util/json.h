// JSON output for everything the core sends to the page: command answers,
// error values and event payloads. A small direct writer appends compact JSON
// to a string without a DOM, and raw writers lay out single values for the
// file list, which has a buffer of its own (catalogue/answer_buffer); floats
// use the shortest text that reads back as the same value, with non-finite
// values as null, and invalid UTF-8 in texts becomes U+FFFD. Plain values; a
// writer belongs to one thread at a time.
#pragma once

#include <cassert>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace tolvy::util {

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
  explicit JsonWriter(std::size_t reserve) { out_.reserve(reserve); }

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

  std::string_view str() const { return out_; }
  std::string take() {
    assert(open_.empty() && "every begin_object/begin_array needs its end");
    return std::exchange(out_, std::string());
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

  // Writes through a raw writer given `room` bytes past the end.
  template <class Write>
  void write_raw(std::size_t room, Write write) {
    const std::size_t at = out_.size();
    out_.resize(at + room);
    out_.resize(static_cast<std::size_t>(write(out_.data() + at) - out_.data()));
  }

  std::string out_;
  bool need_comma_ = false;
#ifndef NDEBUG
  std::vector<char> open_;
  bool key_written_ = false;
#endif
};

// Shortest round-trip decimal text of a finite double, in the form
// "3.0", "0.1", "1e21", "1.5e-7" (an integral value keeps ".0").
std::string format_f64(double v);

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

}  // namespace tolvy::util
