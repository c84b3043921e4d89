// The answer buffer grows without losing what was written, and the block it
// ends as is handed on whole, without a copy.
#include "catalogue/answer_buffer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace tolvy::catalogue {
namespace {

// Room handed out past the reservation and past the writable stretch keeps
// everything written before it.
TEST(JsonBuffer, GrowsWithoutLosingWrittenBytes) {
  for (const std::size_t reserve : {std::size_t{0}, std::size_t{100}, std::size_t{1} << 20}) {
    JsonBuffer buffer(reserve);
    std::string expected;
    for (int i = 0; i < 3000; ++i) {
      const std::string piece(static_cast<std::size_t>(1 + (i * 37) % 200), static_cast<char>('a' + i % 26));
      const std::size_t wanted = i % 7 == 0 ? std::size_t{100000} : piece.size();
      char* p = buffer.room(wanted);
      std::memcpy(p, piece.data(), piece.size());
      buffer.advance(p + piece.size());
      buffer.push_back(',');
      expected += piece + ",";
      ASSERT_EQ(buffer.view().size(), expected.size());
    }
    EXPECT_EQ(buffer.view(), expected);
    EXPECT_EQ(buffer.take(), expected);
  }
}

// An answer taken from the buffer is its block, handed on without a copy:
// the same bytes at the same address, released once.
TEST(JsonText, TakesTheBufferAndHandsItOnWhole) {
  JsonBuffer buffer;
  for (int i = 0; i < 20000; ++i) buffer.append("[1,2],");
  const char* written = buffer.view().data();
  JsonText text = buffer.take();
  EXPECT_TRUE(buffer.view().empty());
  ASSERT_TRUE(text.is_block());
  EXPECT_EQ(text.view().data(), written);
  EXPECT_EQ(text.size(), 120000u);
  JsonText moved = std::move(text);
  EXPECT_EQ(moved.view().data(), written);
  std::size_t size = 0;
  char* block = moved.release_block(size);
  EXPECT_EQ(block, written);
  EXPECT_EQ(size, 120000u);
  EXPECT_TRUE(moved.empty());
  std::free(block);

  // A text kept as a string, and the conversions of both kinds back to one.
  JsonText small(std::string("null"));
  EXPECT_FALSE(small.is_block());
  EXPECT_EQ(small.release_block(size), nullptr);
  EXPECT_EQ(std::string(std::move(small)), "null");
  JsonBuffer again;
  again.append("{\"a\":1}");
  EXPECT_EQ(std::string(again.take()), "{\"a\":1}");
  EXPECT_EQ(std::string(JsonBuffer().take()), "");
}

}  // namespace
}  // namespace tolvy::catalogue
