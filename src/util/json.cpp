#include "util/json.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "util/utf8.h"

namespace tolvy::util {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Positional layout limits of the shortest-text form: decimal notation while
// the decimal exponent stays inside these bounds, scientific beyond them.
constexpr int kF64MaxIntegerDigits = 16;
constexpr int kF64MinLeadingExponent = -5;
constexpr int kF32MaxIntegerDigits = 13;
constexpr int kF32MinLeadingExponent = -6;

// Bytes that a JSON string can carry as they are: printable ASCII other
// than the quote and the backslash. Everything else takes the slow path.
constexpr std::array<bool, 256> kPlainByte = [] {
  std::array<bool, 256> t{};
  for (int c = 0x20; c < 0x80; ++c) t[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
  return t;
}();

// True when none of the 8 bytes of `w` needs a look of its own: no control
// byte, quote, backslash or byte of 0x80 and above.
constexpr bool plain_word(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  auto has_zero = [](std::uint64_t x) { return ((x - kOnes) & ~x & kHigh) != 0; };
  const bool below_space = ((w - kOnes * 0x20) & ~w & kHigh) != 0;
  return !below_space && (w & kHigh) == 0 && !has_zero(w ^ (kOnes * '"')) && !has_zero(w ^ (kOnes * '\\'));
}

void append_escaped(std::string& out, std::string_view s) {
  out.push_back('"');
  std::size_t run = 0;  // start of the pending run of bytes copied as they are
  std::size_t i = 0;
  while (i < s.size()) {
    // Most names and paths are plain ASCII: skip them a word at a time.
    while (i + 8 <= s.size()) {
      std::uint64_t w;
      std::memcpy(&w, s.data() + i, 8);
      if (!plain_word(w)) break;
      i += 8;
    }
    if (i >= s.size()) break;
    const auto c = static_cast<unsigned char>(s[i]);
    if (kPlainByte[c]) {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      const Utf8Step step = decode_utf8(s, i);
      if (step.valid) {
        i += step.length;
        continue;
      }
      out.append(s.data() + run, i - run);
      out.append(kReplacementUtf8);
      i += step.length;
      run = i;
      continue;
    }
    out.append(s.data() + run, i - run);
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\f': out.append("\\f"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      default:
        out.append("\\u00");
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
    }
    ++i;
    run = i;
  }
  out.append(s.data() + run, s.size() - run);
  out.push_back('"');
}

// Lays out the shortest digits of a finite value: decimal notation for
// moderate exponents (integral values keep ".0"), "1e21" / "1.5e-7" beyond.
// Appends to `out` without allocating beyond its growth.
template <class F>
void append_shortest(std::string& out, F v, int max_integer_digits, int min_leading_exponent) {
  if (std::signbit(v)) out.push_back('-');
  if (v == 0) {
    out.append("0.0");
    return;
  }
  char sci[64];
  const auto r = std::to_chars(sci, sci + sizeof sci, std::fabs(v), std::chars_format::scientific);
  // "d.ddde+XX": collect the digits and the decimal exponent.
  char digits[32];
  int length = 0;
  const char* p = sci;
  for (; p < r.ptr && *p != 'e'; ++p) {
    if (*p != '.') digits[length++] = *p;
  }
  int exp10 = 0;
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), r.ptr, exp10);
  const int k = exp10 - (length - 1);  // value = digits * 10^k
  const int kk = exp10 + 1;            // 10^(kk-1) <= value < 10^kk
  if (k >= 0 && kk <= max_integer_digits) {
    out.append(digits, static_cast<std::size_t>(length));
    out.append(static_cast<std::size_t>(k), '0');
    out.append(".0");
  } else if (kk > 0 && kk <= max_integer_digits) {
    out.append(digits, static_cast<std::size_t>(kk));
    out.push_back('.');
    out.append(digits + kk, static_cast<std::size_t>(length - kk));
  } else if (kk > min_leading_exponent && kk <= 0) {
    out.append("0.");
    out.append(static_cast<std::size_t>(-kk), '0');
    out.append(digits, static_cast<std::size_t>(length));
  } else {
    out.push_back(digits[0]);
    if (length > 1) {
      out.push_back('.');
      out.append(digits + 1, static_cast<std::size_t>(length - 1));
    }
    out.push_back('e');
    char e[8];
    const auto er = std::to_chars(e, e + sizeof e, kk - 1);
    out.append(e, er.ptr);
  }
}

template <class J>
void write_any(JsonWriter& w, const J& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::object:
      w.begin_object();
      for (auto it = v.begin(); it != v.end(); ++it) {
        w.key(it.key());
        write_any(w, it.value());
      }
      w.end_object();
      break;
    case nlohmann::json::value_t::array:
      w.begin_array();
      for (const auto& item : v) write_any(w, item);
      w.end_array();
      break;
    case nlohmann::json::value_t::string:
      w.string(v.template get_ref<const typename J::string_t&>());
      break;
    case nlohmann::json::value_t::boolean:
      w.boolean(v.template get<bool>());
      break;
    case nlohmann::json::value_t::number_integer:
      w.i64(v.template get<std::int64_t>());
      break;
    case nlohmann::json::value_t::number_unsigned:
      w.u64(v.template get<std::uint64_t>());
      break;
    case nlohmann::json::value_t::number_float:
      w.f64(v.template get<double>());
      break;
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::binary:
    case nlohmann::json::value_t::discarded:
      w.null();
      break;
  }
}

}  // namespace

JsonWriter& JsonWriter::begin_object() {
  separate();
  open('{');
  out_.push_back('{');
  need_comma_ = false;
  return *this;
}

JsonWriter& JsonWriter::end_object() {
  close('{');
  out_.push_back('}');
  need_comma_ = true;
  return *this;
}

JsonWriter& JsonWriter::begin_array() {
  separate();
  open('[');
  out_.push_back('[');
  need_comma_ = false;
  return *this;
}

JsonWriter& JsonWriter::end_array() {
  close('[');
  out_.push_back(']');
  need_comma_ = true;
  return *this;
}

JsonWriter& JsonWriter::key(std::string_view k) {
  separate(true);
  append_escaped(out_, k);
  out_.push_back(':');
  need_comma_ = false;
  return *this;
}

JsonWriter& JsonWriter::string(std::string_view s) {
  separate();
  append_escaped(out_, s);
  return *this;
}

JsonWriter& JsonWriter::i64(std::int64_t v) {
  separate();
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
  return *this;
}

JsonWriter& JsonWriter::u64(std::uint64_t v) {
  separate();
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
  return *this;
}

JsonWriter& JsonWriter::boolean(bool v) {
  separate();
  out_.append(v ? "true" : "false");
  return *this;
}

JsonWriter& JsonWriter::null() {
  separate();
  out_.append("null");
  return *this;
}

JsonWriter& JsonWriter::f64(double v) {
  if (!std::isfinite(v)) return null();
  separate();
  append_shortest(out_, v, kF64MaxIntegerDigits, kF64MinLeadingExponent);
  return *this;
}

JsonWriter& JsonWriter::f32(float v) {
  if (!std::isfinite(v)) return null();
  separate();
  append_shortest(out_, v, kF32MaxIntegerDigits, kF32MinLeadingExponent);
  return *this;
}

JsonWriter& JsonWriter::raw(std::string_view json_text) {
  separate();
  out_.append(json_text);
  return *this;
}

std::string format_f64(double v) {
  std::string out;
  append_shortest(out, v, kF64MaxIntegerDigits, kF64MinLeadingExponent);
  return out;
}

std::string format_f32(float v) {
  std::string out;
  append_shortest(out, v, kF32MaxIntegerDigits, kF32MinLeadingExponent);
  return out;
}

std::string json_string(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  append_escaped(out, s);
  return out;
}

void append_json_string(std::string& out, std::string_view s) { append_escaped(out, s); }

void append_json_i64(std::string& out, std::int64_t v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void append_json_f64(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out.append("null");
    return;
  }
  append_shortest(out, v, kF64MaxIntegerDigits, kF64MinLeadingExponent);
}

void write_json(JsonWriter& w, const nlohmann::json& v) { write_any(w, v); }
void write_json(JsonWriter& w, const nlohmann::ordered_json& v) { write_any(w, v); }

}  // namespace tolvy::util
