#include "util/json.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <type_traits>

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

char* put(char* out, std::string_view s) {
  std::memcpy(out, s.data(), s.size());
  return out + s.size();
}

// Powers of ten that a double holds exactly.
constexpr std::array<double, 20> kPow10 = [] {
  std::array<double, 20> t{};
  double p = 1;
  for (auto& v : t) {
    v = p;
    p *= 10;
  }
  return t;
}();

// Powers of ten as integers, up to the largest an unsigned 64-bit value holds.
constexpr std::array<std::uint64_t, 20> kPow10Int = [] {
  std::array<std::uint64_t, 20> t{};
  std::uint64_t p = 1;
  for (auto& v : t) {
    v = p;
    p *= 10;
  }
  return t;
}();

// "00", "01", ... "99": a fraction is written two digits at a time.
constexpr std::array<char, 200> kTwoDigits = [] {
  std::array<char, 200> t{};
  for (int i = 0; i < 100; ++i) {
    t[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
    t[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
  }
  return t;
}();

// Writes v as exactly `count` digits, with zeros in front.
char* write_padded_digits(char* out, std::uint64_t v, int count) {
  char* const end = out + count;
  char* p = end;
  for (; count >= 2; count -= 2) {
    p -= 2;
    std::memcpy(p, &kTwoDigits[static_cast<std::size_t>(v % 100) * 2], 2);
    v /= 100;
  }
  if (count == 1) *--p = static_cast<char>('0' + v % 10);
  return end;
}

// Writes a positive finite double of at most 15 significant digits between
// 1e-5 and 1e15 (most stored lengths, tempos and levels) in the decimal
// layout, and returns the end; null, with nothing written, for any other
// value.
//
// Doubles are finer than 15-digit decimals, so at most one 15-digit decimal
// reads back as the value; when one does, it is the shortest text padded
// with zeros. The candidate is the value scaled to 15 digits and rounded;
// it is kept only when dividing it back (exact operands, one rounding, as
// reading the text does) gives the value.
char* write_short_decimal(char* out, double v) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  const int e2 = static_cast<int>((bits >> 52) & 0x7ff) - 1023;
  // floor(e2 * log10(2)): the decimal exponent, or one below it.
  const int e10 = (e2 * 315653) >> 20;
  int d = 14 - e10;  // fraction digits of 15 significant ones
  if (d < 0 || d > 19) return nullptr;
  double scaled = v * kPow10[static_cast<std::size_t>(d)];
  if (scaled >= 1e15) {
    if (d == 0) return nullptr;
    --d;
    scaled = v * kPow10[static_cast<std::size_t>(d)];
  }
  // Signed conversions are single instructions; the value is far below 2^63.
  auto m = static_cast<std::uint64_t>(static_cast<std::int64_t>(scaled + 0.5));
  if (static_cast<double>(m) / kPow10[static_cast<std::size_t>(d)] != v) return nullptr;
  // Drop the fraction's trailing zeros (at most 15).
  int f = d;
  if (f >= 8 && m % 100000000 == 0) m /= 100000000, f -= 8;
  if (f >= 4 && m % 10000 == 0) m /= 10000, f -= 4;
  if (f >= 2 && m % 100 == 0) m /= 100, f -= 2;
  if (f >= 1 && m % 10 == 0) m /= 10, f -= 1;
  const std::uint64_t unit = kPow10Int[static_cast<std::size_t>(f)];
  out = std::to_chars(out, out + 24, m / unit).ptr;
  *out++ = '.';
  return f == 0 ? put(out, "0") : write_padded_digits(out, m % unit, f);
}

// The shortest digits of |v| (no leading or trailing zeros beyond the first
// digit) and the decimal exponent of the first one.
template <class F>
int shortest_digits(F v, char* digits, int& exp10) {
  char sci[64];
  const auto r = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific);
  // "d.ddde+XX" or "de+XX": collect the digits and the decimal exponent.
  const char* p = static_cast<const char*>(std::memchr(sci, 'e', static_cast<std::size_t>(r.ptr - sci)));
  digits[0] = sci[0];
  const int length = p - sci > 1 ? static_cast<int>(p - sci) - 1 : 1;
  if (length > 1) std::memcpy(digits + 1, sci + 2, static_cast<std::size_t>(length - 1));
  exp10 = 0;
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), r.ptr, exp10);
  return length;
}

// Lays out the shortest digits of a finite value: decimal notation for
// moderate exponents (integral values keep ".0"), "1e21" / "1.5e-7" beyond.
template <class F>
char* write_shortest(char* out, F v, int max_integer_digits, int min_leading_exponent) {
  if (std::signbit(v)) *out++ = '-';
  if (v == 0) return put(out, "0.0");
  // The short decimals all lie where the layout below writes a decimal.
  if constexpr (std::is_same_v<F, double>) {
    if (max_integer_digits >= 15 && min_leading_exponent <= -5) {
      if (char* end = write_short_decimal(out, std::fabs(v))) return end;
    }
  }
  char digits[32];
  int exp10 = 0;
  const int length = shortest_digits(std::fabs(v), digits, exp10);
  const int k = exp10 - (length - 1);  // value = digits * 10^k
  const int kk = exp10 + 1;            // 10^(kk-1) <= value < 10^kk
  if (k >= 0 && kk <= max_integer_digits) {
    out = put(out, std::string_view(digits, static_cast<std::size_t>(length)));
    std::memset(out, '0', static_cast<std::size_t>(k));
    out += k;
    return put(out, ".0");
  }
  if (kk > 0 && kk <= max_integer_digits) {
    out = put(out, std::string_view(digits, static_cast<std::size_t>(kk)));
    *out++ = '.';
    return put(out, std::string_view(digits + kk, static_cast<std::size_t>(length - kk)));
  }
  if (kk > min_leading_exponent && kk <= 0) {
    out = put(out, "0.");
    std::memset(out, '0', static_cast<std::size_t>(-kk));
    out += -kk;
    return put(out, std::string_view(digits, static_cast<std::size_t>(length)));
  }
  *out++ = digits[0];
  if (length > 1) {
    *out++ = '.';
    out = put(out, std::string_view(digits + 1, static_cast<std::size_t>(length - 1)));
  }
  *out++ = 'e';
  return std::to_chars(out, out + 8, kk - 1).ptr;
}

template <class F>
std::string shortest_text(F v, int max_integer_digits, int min_leading_exponent) {
  char buf[kJsonNumberRoom];
  return std::string(buf, write_shortest(buf, v, max_integer_digits, min_leading_exponent));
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

char* write_json_string(char* out, std::string_view s) {
  *out++ = '"';
  const char* p = s.data();
  const char* const end = p + s.size();
  while (p < end) {
    // Most names and paths are plain ASCII: copy them a word at a time.
    while (end - p >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      if (!plain_word(w)) break;
      std::memcpy(out, &w, 8);
      out += 8;
      p += 8;
    }
    if (p >= end) break;
    // A plain tail shorter than a word goes as the text's last word: the
    // bytes before it that this rewrites were plain, so copied as they are.
    if (end - p < 8 && end - s.data() >= 8) {
      std::uint64_t w;
      std::memcpy(&w, end - 8, 8);
      if (plain_word(w)) {
        std::memcpy(out - (8 - (end - p)), &w, 8);
        out += end - p;
        break;
      }
    }
    const auto c = static_cast<unsigned char>(*p);
    if (kPlainByte[c]) {
      *out++ = *p++;
      continue;
    }
    if (c >= 0x80) {
      const Utf8Step step = decode_utf8(s, static_cast<std::size_t>(p - s.data()));
      out = step.valid ? put(out, std::string_view(p, step.length)) : put(out, kReplacementUtf8);
      p += step.length;
      continue;
    }
    ++p;
    switch (c) {
      case '"': out = put(out, "\\\""); break;
      case '\\': out = put(out, "\\\\"); break;
      case '\b': out = put(out, "\\b"); break;
      case '\f': out = put(out, "\\f"); break;
      case '\n': out = put(out, "\\n"); break;
      case '\r': out = put(out, "\\r"); break;
      case '\t': out = put(out, "\\t"); break;
      default:
        out = put(out, "\\u00");
        *out++ = kHex[c >> 4];
        *out++ = kHex[c & 0xF];
    }
  }
  *out++ = '"';
  return out;
}

char* write_json_i64(char* out, std::int64_t v) { return std::to_chars(out, out + kJsonNumberRoom, v).ptr; }

char* write_json_f64(char* out, double v) {
  if (!std::isfinite(v)) return put(out, "null");
  return write_shortest(out, v, kF64MaxIntegerDigits, kF64MinLeadingExponent);
}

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
  write_raw(json_string_room(k.size()) + 1, [k](char* p) {
    p = write_json_string(p, k);
    *p++ = ':';
    return p;
  });
  need_comma_ = false;
  return *this;
}

JsonWriter& JsonWriter::string(std::string_view s) {
  separate();
  write_raw(json_string_room(s.size()), [s](char* p) { return write_json_string(p, s); });
  return *this;
}

JsonWriter& JsonWriter::i64(std::int64_t v) {
  separate();
  write_raw(kJsonNumberRoom, [v](char* p) { return write_json_i64(p, v); });
  return *this;
}

JsonWriter& JsonWriter::u64(std::uint64_t v) {
  separate();
  write_raw(kJsonNumberRoom, [v](char* p) { return std::to_chars(p, p + kJsonNumberRoom, v).ptr; });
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
  separate();
  write_raw(kJsonNumberRoom, [v](char* p) { return write_json_f64(p, v); });
  return *this;
}

JsonWriter& JsonWriter::f32(float v) {
  separate();
  write_raw(kJsonNumberRoom, [v](char* p) {
    return std::isfinite(v) ? write_shortest(p, v, kF32MaxIntegerDigits, kF32MinLeadingExponent) : put(p, "null");
  });
  return *this;
}

JsonWriter& JsonWriter::raw(std::string_view json_text) {
  separate();
  out_.append(json_text);
  return *this;
}

std::string format_f64(double v) { return shortest_text(v, kF64MaxIntegerDigits, kF64MinLeadingExponent); }

std::string json_string(std::string_view s) {
  std::string out(json_string_room(s.size()), '\0');
  out.resize(static_cast<std::size_t>(write_json_string(out.data(), s) - out.data()));
  return out;
}

void write_json(JsonWriter& w, const nlohmann::json& v) { write_any(w, v); }
void write_json(JsonWriter& w, const nlohmann::ordered_json& v) { write_any(w, v); }

}  // namespace tolvy::util
