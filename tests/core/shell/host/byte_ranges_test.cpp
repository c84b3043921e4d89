// File-asset answers with byte ranges: what is sent for each kind of Range
// header, and that the announced length is what the body really holds.
#include "shell/host/byte_ranges.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tolvy::shell {
namespace {

// Plans range answers for a ten-byte content in which each digit equals its own offset, so an
// expected body can be read straight off the range. plan_byte_ranges sees just the size, type,
// header and boundary and fixes status, headers, parts and length; render_body then turns that
// plan and the content into bytes. The parameterised suite covers answers with at most one range
// in them. The tests after it cover an empty file, multipart bodies, dropped ranges and an
// overlong header.
constexpr std::string_view kContent = "0123456789";
constexpr std::string_view kType = "audio/wav";
constexpr std::string_view kBoundary = "BOUNDARY";

// Compares names case-sensitively and returns the first match. An absent header gives nullopt and
// not an empty string, which is how the 200 cases assert that no Content-Range is sent.
std::optional<std::string> header_of(const RangeAnswer& a, const std::string& name) {
  for (const auto& [k, v] : a.headers) {
    if (k == name) return v;
  }
  return std::nullopt;
}

struct Case {
  const char* name;
  std::optional<std::string> range;
  int status;
  std::optional<std::string> content_range;
  std::string body;
};

class SingleRange : public testing::TestWithParam<Case> {};

TEST_P(SingleRange, AnswersWithStatusRangeAndBody) {
  const Case& c = GetParam();
  // The view points into the string held by the test parameter, which outlives this test body, so
  // nothing is copied.
  auto range = c.range ? std::optional<std::string_view>(*c.range) : std::nullopt;
  RangeAnswer a = plan_byte_ranges(kContent.size(), kType, range, kBoundary);
  std::string body = render_body(a, kContent);
  EXPECT_EQ(a.status, c.status);
  EXPECT_EQ(header_of(a, "Content-Range"), c.content_range);
  EXPECT_EQ(body, c.body);
  // The length is fixed by the plan before any body exists, so it is compared with the rendered
  // bytes here, including the 416 cases, where both are 0.
  EXPECT_EQ(a.content_length, body.size());
  EXPECT_EQ(header_of(a, "Accept-Ranges"), "bytes");
  if (c.status != 416) {
    EXPECT_EQ(header_of(a, "Content-Type"), std::string(kType));
  }
}

INSTANTIATE_TEST_SUITE_P(
    ByteRanges, SingleRange,
    testing::Values(
        Case{"NoHeader", std::nullopt, 200, std::nullopt, "0123456789"},
        Case{"Closed", "bytes=2-5", 206, "bytes 2-5/10", "2345"},
        Case{"FirstByte", "bytes=0-0", 206, "bytes 0-0/10", "0"},
        Case{"OpenEnded", "bytes=7-", 206, "bytes 7-9/10", "789"},
        Case{"WholeOpenEnded", "bytes=0-", 206, "bytes 0-9/10", "0123456789"},
        Case{"Suffix", "bytes=-3", 206, "bytes 7-9/10", "789"},
        Case{"SuffixLongerThanFile", "bytes=-20", 206, "bytes 0-9/10", "0123456789"},
        Case{"LastPastEndIsClamped", "bytes=5-100", 206, "bytes 5-9/10", "56789"},
        Case{"SpacesAndUnitCase", "Bytes= 1-2 ", 206, "bytes 1-2/10", "12"},
        Case{"OnlyOneOfTwoSatisfiable", "bytes=0-1,10-12", 206, "bytes 0-1/10", "01"},
        Case{"StartAtEnd", "bytes=10-", 416, "bytes */10", ""},
        Case{"EmptySuffix", "bytes=-0", 416, "bytes */10", ""},
        Case{"NoneSatisfiable", "bytes=10-12, 20-", 416, "bytes */10", ""},
        Case{"OtherUnitIgnored", "items=0-1", 200, std::nullopt, "0123456789"},
        Case{"BackwardsRangeIgnored", "bytes=5-2", 200, std::nullopt, "0123456789"},
        Case{"GarbageIgnored", "bytes=abc", 200, std::nullopt, "0123456789"},
        Case{"OverflowIgnored", "bytes=99999999999999999999-", 200, std::nullopt, "0123456789"}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(ByteRanges, EmptyFileHasNoSatisfiableRange) {
  // With size 0 even offset 0 lies past the end, so an open range and a suffix both give 416,
  // while a request without a range still gets a plain 200.
  RangeAnswer a = plan_byte_ranges(0, kType, "bytes=0-", kBoundary);
  EXPECT_EQ(a.status, 416);
  EXPECT_EQ(header_of(a, "Content-Range"), "bytes */0");
  EXPECT_EQ(plan_byte_ranges(0, kType, "bytes=-5", kBoundary).status, 416);
  EXPECT_EQ(plan_byte_ranges(0, kType, std::nullopt, kBoundary).status, 200);
}

TEST(ByteRanges, SeveralRangesMakeAMultipartBodyInTheOrderAsked) {
  // The ranges are neither sorted nor merged: 6-7 stays ahead of 0-1, and the suffix -1 becomes
  // 9-9 of 10. Content-Range moves into each part, so the answer itself carries none.
  RangeAnswer a = plan_byte_ranges(kContent.size(), kType, "bytes=6-7, 0-1, -1", kBoundary);
  ASSERT_EQ(a.status, 206);
  EXPECT_EQ(header_of(a, "Content-Type"), "multipart/byteranges; boundary=BOUNDARY");
  EXPECT_EQ(header_of(a, "Content-Range"), std::nullopt);
  std::string body = render_body(a, kContent);
  EXPECT_EQ(body,
            "--BOUNDARY\r\nContent-Type: audio/wav\r\nContent-Range: bytes 6-7/10\r\n\r\n67"
            "\r\n--BOUNDARY\r\nContent-Type: audio/wav\r\nContent-Range: bytes 0-1/10\r\n\r\n01"
            "\r\n--BOUNDARY\r\nContent-Type: audio/wav\r\nContent-Range: bytes 9-9/10\r\n\r\n9"
            "\r\n--BOUNDARY--\r\n");
  EXPECT_EQ(a.content_length, body.size());
}

TEST(ByteRanges, UnsatisfiableRangesAmongSeveralAreLeftOut) {
  // 50-60 starts beyond the ten bytes and is dropped without failing the rest; 9- becomes the
  // single byte 9-9, which leaves offsets 0 and 9.
  RangeAnswer a = plan_byte_ranges(kContent.size(), kType, "bytes=0-0,50-60,9-", kBoundary);
  ASSERT_EQ(a.status, 206);
  ASSERT_EQ(a.parts.size(), 2u);
  EXPECT_EQ(a.parts[0].offset, 0u);
  EXPECT_EQ(a.parts[1].offset, 9u);
}

TEST(ByteRanges, ThousandsOfRangesAreAnsweredWithTheWholeFile) {
  // The header holds 1001 ranges, each satisfiable by itself, so it is their number that turns the
  // answer into a 200.
  std::string header = "bytes=0-0";
  for (int i = 0; i < 1000; ++i) header += ",1-1";
  RangeAnswer a = plan_byte_ranges(kContent.size(), kType, header, kBoundary);
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(render_body(a, kContent), kContent);
}

}  // namespace
}  // namespace tolvy::shell
