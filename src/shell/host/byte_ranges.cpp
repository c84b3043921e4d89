/*
 * Answers HTTP range requests in two steps. plan_byte_ranges() parses the header, fits the ranges
 * to the content's size and lays out status, headers and body parts without touching the content;
 * render_body() then joins the parts with the bytes. A header that cannot be used leads to the
 * whole content with status 200, and one whose ranges all miss the content leads to 416.
 */
#include "shell/host/byte_ranges.h"

#include <cctype>
#include <limits>

namespace tolvy::shell {
namespace {

// More ranges than this in one request are answered with the whole file: a
// request for thousands of tiny ranges costs far more than the file.
constexpr std::size_t kMaxRanges = 64;

// One item takes one of three forms: "5-9" sets first and last, "5-" sets first alone, and "-5"
// sets suffix to 5.
struct RangeItem {
  std::optional<std::uint64_t> first;  // none for a suffix range
  std::optional<std::uint64_t> last;   // none for open-ended and suffix ranges
  std::uint64_t suffix = 0;
};

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::optional<std::uint64_t> parse_digits(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    auto d = static_cast<std::uint64_t>(c - '0');
    // Tests for overflow before multiplying: 18446744073709551615 passes, and 18446744073709551616
    // is refused instead of wrapping to 0.
    if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

// The range items of a "bytes=" header, or nullopt when it must be ignored.
std::optional<std::vector<RangeItem>> parse_header(std::string_view header) {
  header = trim(header);
  constexpr std::string_view kUnit = "bytes=";
  if (header.size() < kUnit.size()) return std::nullopt;
  for (std::size_t i = 0; i < kUnit.size(); ++i) {
    // The unit matches in any letter case, so "Bytes=0-1" is accepted.
    if (std::tolower(static_cast<unsigned char>(header[i])) != kUnit[i]) return std::nullopt;
  }
  header.remove_prefix(kUnit.size());
  std::vector<RangeItem> items;
  while (true) {
    auto comma = header.find(',');
    std::string_view item = trim(header.substr(0, comma));
    // Empty list items are skipped, so "bytes=0-1,,5-" gives two ranges.
    if (!item.empty()) {
      auto dash = item.find('-');
      if (dash == std::string_view::npos) return std::nullopt;
      std::string_view a = item.substr(0, dash);
      std::string_view b = item.substr(dash + 1);
      RangeItem r;
      if (a.empty()) {
        auto n = parse_digits(b);
        if (!n) return std::nullopt;
        r.suffix = *n;
      } else {
        r.first = parse_digits(a);
        if (!r.first) return std::nullopt;
        if (!b.empty()) {
          r.last = parse_digits(b);
          // A reversed range such as "9-5" voids the whole header, not just its own item.
          if (!r.last || *r.last < *r.first) return std::nullopt;
        }
      }
      items.push_back(r);
      if (items.size() > kMaxRanges) return std::nullopt;
    }
    if (comma == std::string_view::npos) break;
    header.remove_prefix(comma + 1);
  }
  if (items.empty()) return std::nullopt;
  return items;
}

std::string content_range(std::uint64_t first, std::uint64_t last, std::uint64_t size) {
  return "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size);
}

}  // namespace

RangeAnswer plan_byte_ranges(std::uint64_t size, std::string_view content_type,
                             std::optional<std::string_view> range_header,
                             std::string_view boundary) {
  RangeAnswer a;
  a.headers.emplace_back("Accept-Ranges", "bytes");
  // Appends to the answer, so it may run only while that holds nothing but Accept-Ranges.
  auto whole = [&] {
    a.status = 200;
    a.headers.emplace_back("Content-Type", std::string(content_type));
    a.parts.push_back(BodyPart{"", 0, size});
    a.content_length = size;
    return a;
  };
  if (!range_header) return whole();
  auto items = parse_header(*range_header);
  if (!items) return whole();

  // Satisfiable ranges as inclusive [first, last], in the order asked.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
  // With a size of 1000, "900-1999" is cut to 900-999, "1000-" is dropped, "-300" becomes 700-999
  // and "-5000" becomes 0-999. Overlapping ranges are neither merged nor sorted.
  for (const RangeItem& s : *items) {
    if (s.first) {
      if (*s.first >= size) continue;
      std::uint64_t last = s.last && *s.last < size ? *s.last : size - 1;
      ranges.emplace_back(*s.first, last);
    } else {
      // The size check also keeps size - 1 below from wrapping around on empty content.
      if (s.suffix == 0 || size == 0) continue;
      std::uint64_t len = s.suffix < size ? s.suffix : size;
      ranges.emplace_back(size - len, size - 1);
    }
  }

  if (ranges.empty()) {
    a.status = 416;
    a.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
    return a;
  }
  a.status = 206;
  // What counts is how many ranges are left: two asked for with one past the end still give a
  // plain, single-part answer.
  if (ranges.size() == 1) {
    auto [first, last] = ranges.front();
    a.headers.emplace_back("Content-Type", std::string(content_type));
    a.headers.emplace_back("Content-Range", content_range(first, last, size));
    a.parts.push_back(BodyPart{"", first, last - first + 1});
    a.content_length = last - first + 1;
    return a;
  }
  a.headers.emplace_back("Content-Type",
                         "multipart/byteranges; boundary=" + std::string(boundary));
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    auto [first, last] = ranges[i];
    // The line break before a later boundary ends the previous part's bytes; the first part has
    // nothing before it to end.
    std::string head = i == 0 ? "" : "\r\n";
    head += "--" + std::string(boundary) + "\r\n";
    head += "Content-Type: " + std::string(content_type) + "\r\n";
    head += "Content-Range: " + content_range(first, last, size) + "\r\n\r\n";
    // content_length has to match what render_body() writes, so the part heads are counted here
    // and the tail below. The boundary must not occur in the content, or a client would split a
    // part there.
    a.content_length += head.size() + (last - first + 1);
    a.parts.push_back(BodyPart{std::move(head), first, last - first + 1});
  }
  a.tail = "\r\n--" + std::string(boundary) + "--\r\n";
  a.content_length += a.tail.size();
  return a;
}

std::string render_body(const RangeAnswer& answer, std::string_view content) {
  std::string out;
  out.reserve(static_cast<std::size_t>(answer.content_length));
  for (const BodyPart& p : answer.parts) {
    out += p.head;
    // substr() throws when the offset lies past the end, so such a part adds no bytes. Pass
    // content of the planned size; shorter content makes the body fall short of content_length.
    if (p.offset < content.size()) out += content.substr(p.offset, p.length);
  }
  out += answer.tail;
  return out;
}

}  // namespace tolvy::shell
