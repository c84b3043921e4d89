// Answers to GET requests of the file-asset protocol with byte ranges: the
// whole file, one range, or several ranges as multipart/byteranges. Pure: the
// plan says what to send; the host reads the file parts it names. Safe to call
// from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvy::shell {

// One piece of a planned body: `head` as text, then `length` bytes of the file
// from `offset`.
struct BodyPart {
  std::string head;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

struct RangeAnswer {
  int status = 200;                                          // 200, 206 or 416
  std::vector<std::pair<std::string, std::string>> headers;  // all but Content-Length
  std::vector<BodyPart> parts;
  std::string tail;  // text after the last part (closing boundary of a multipart body)
  std::uint64_t content_length = 0;
};

// Plans the answer for a file of `size` bytes. No Range header, a header that
// does not parse or names another unit: the whole file (200). No satisfiable
// range: 416 with "bytes */size". One: 206 with its Content-Range. Several:
// 206 multipart/byteranges with `boundary`, in the order asked.
RangeAnswer plan_byte_ranges(std::uint64_t size, std::string_view content_type,
                             std::optional<std::string_view> range_header,
                             std::string_view boundary);

// The whole planned body, taking the file's bytes from `content`.
std::string render_body(const RangeAnswer& answer, std::string_view content);

}  // namespace tolvy::shell
