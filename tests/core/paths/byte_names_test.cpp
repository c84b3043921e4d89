// Stored names: every byte string maps to valid UTF-8 and back exactly, and two
// byte strings never share a stored text.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "paths/byte_names.h"
#include "paths/utf8.h"

namespace tolvy::paths {
namespace {

struct Row {
  const char* name;
  std::string disk;
  std::string stored;
};

TEST(ByteNames, Table) {
  const std::vector<Row> rows = {
      {"ascii_unchanged", "/s/Kick 120.wav", "/s/Kick 120.wav"},
      {"valid_utf8_unchanged", "/s/Caf\xC3\xA9.wav", "/s/Caf\xC3\xA9.wav"},
      {"latin1_byte", "/s/Caf\xE9 Kick.wav", "/s/Caf\xEF\x9F\xA9 Kick.wav"},
      {"lone_continuation", "\x80", "\xEF\x9E\x80"},
      {"ff_byte", "\xFF", "\xEF\x9F\xBF"},
      {"truncated_sequence_each_byte", "\xE2\x82", "\xEF\x9F\xA2\xEF\x9E\x82"},
      {"real_escape_char_escaped", "\xEF\x9F\xA9", "\xEF\x9F\xAF\xEF\x9E\x9F\xEF\x9E\xA9"},
      {"replacement_char_kept", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(stored_from_disk(r.disk), r.stored);
    EXPECT_TRUE(is_valid_utf8(stored_from_disk(r.disk)));
    EXPECT_EQ(disk_from_stored(r.stored), r.disk);
  }
}

// The collision the lossy form had: "Caf\xE9" and "Caf\xE8" both became
// "Caf\uFFFD". Random byte names must all round-trip and stay distinct.
TEST(ByteNames, RandomBytesRoundTripAndNeverCollide) {
  std::mt19937 rng(7);
  std::set<std::string> disks;
  std::set<std::string> stored;
  for (int n = 0; n < 20000; ++n) {
    std::string d(1 + rng() % 6, '\0');
    for (char& c : d) c = static_cast<char>(rng() % 4 == 0 ? 0xEF : 0x60 + rng() % 0xA0);
    if (!disks.insert(d).second) continue;
    const std::string s = stored_from_disk(d);
    ASSERT_TRUE(is_valid_utf8(s));
    ASSERT_EQ(disk_from_stored(s), d);
    ASSERT_TRUE(stored.insert(s).second) << "two byte names share one stored text";
  }
}

// A stored text holds escaped bytes exactly when its disk bytes differ from it.
TEST(ByteNames, HasEscapedBytes) {
  EXPECT_EQ(disk_from_stored("/s/Kick.wav"), "/s/Kick.wav");
  const std::string stored = stored_from_disk("Caf\xE9");
  EXPECT_NE(disk_from_stored(stored), stored);
}

}  // namespace
}  // namespace tolvy::paths
