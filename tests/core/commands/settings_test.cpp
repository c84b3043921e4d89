/*
 * Checks the settings commands, the window theme and the database path. Each database test builds
 * its own library, writes through set_setting or plain SQL, and reads back through get_setting.
 * The theme and path tests need no database: they build an App on a fake platform and check what
 * reached the platform or which path came back.
 */
#include "commands/settings.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/fake_platform.h"
#include "support/library.h"
#include "support/temp.h"

namespace tolvy::commands {
namespace {

namespace fs = std::filesystem;

// Counts past the commands, since get_setting alone would not reveal a second row for the same
// key.
std::int64_t settings_rows(AppDb& db) {
  auto g = db.lock();
  auto st = g->conn().prepare("SELECT COUNT(*) FROM settings");
  EXPECT_TRUE(st->step().value());
  return st->get_i64(0).value();
}

TEST(Settings, UnsetKeyIsNullNotEmpty) {
  auto db = test::make_app_db();
  auto r = get_setting("theme", *db);
  ASSERT_TRUE(r.ok()) << r.error();
  // A key never set is a success without a value, which callers can tell from a stored empty
  // string.
  EXPECT_FALSE(r->has_value());
}

TEST(Settings, SetAgainKeepsOneRowWithTheNewValue) {
  auto db = test::make_app_db();
  ASSERT_TRUE(set_setting("theme", "dark", *db).ok());
  ASSERT_TRUE(set_setting("theme", "light", *db).ok());
  ASSERT_TRUE(set_setting("autoplay", "", *db).ok());
  EXPECT_EQ(get_setting("theme", *db).value(), std::optional<std::string>("light"));
  EXPECT_EQ(get_setting("autoplay", *db).value(), std::optional<std::string>(""));
  // Three writes but two keys: the second "theme" replaced the first.
  EXPECT_EQ(settings_rows(*db), 2);
}

TEST(Settings, KeysAndValuesAreStoredUnchanged) {
  auto db = test::make_app_db();
  // The quote would end a string literal if the key were pasted into the SQL text, so it survives
  // only as a bound value.
  const std::string odd_key = "Key'; DROP TABLE settings; --";
  const std::string value = "  значение\n\"quoted\"  ";
  ASSERT_TRUE(set_setting(odd_key, value, *db).ok());
  EXPECT_EQ(get_setting(odd_key, *db).value(), std::optional<std::string>(value));
  EXPECT_FALSE(get_setting("key'; DROP TABLE settings; --", *db).value().has_value());  // case counts
}

TEST(Settings, AValueThatIsNotTextIsAReadError) {
  auto db = test::make_app_db();
  {
    // The block frees the lock before get_setting takes it.
    auto g = db->lock();
    // x'35' is a blob, which SQLite does not convert to text even in a text column.
    ASSERT_TRUE(g->conn().execute_batch("INSERT INTO settings (key, value) VALUES ('n', x'35')").ok());
  }
  auto r = get_setting("n", *db);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("Invalid column type"), std::string::npos) << r.error();
}

TEST(Settings, PoisonedLockAnswersItsTextAndWritesNothing) {
  auto db = test::make_app_db();
  db->poison();
  EXPECT_EQ(get_setting("theme", *db).error(), kPoisoned);
  EXPECT_EQ(set_setting("theme", "dark", *db).error(), kPoisoned);
}

TEST(Settings, ThemeTextsMapExactly) {
  struct Case {
    const char* text;
    WindowTheme theme;
  };
  // Only the exact texts "dark" and "light" choose their theme; other case, a leading space or an
  // empty text falls back to System without an error.
  const Case cases[] = {
      {"dark", WindowTheme::Dark},     {"light", WindowTheme::Light}, {"system", WindowTheme::System},
      {"", WindowTheme::System},       {"Dark", WindowTheme::System}, {"LIGHT", WindowTheme::System},
      {" dark", WindowTheme::System},
  };
  test::FakePlatform platform;
  App app(platform);
  for (const auto& k : cases) {
    // Cleared so that each case finds its own call at index 0.
    platform.themes.clear();
    ASSERT_TRUE(set_window_theme(k.text, app).ok()) << k.text;
    ASSERT_EQ(platform.themes.size(), 1u) << k.text;
    EXPECT_EQ(platform.themes[0], k.theme) << "\"" << k.text << "\"";
  }
}

TEST(Settings, ThemeWithoutAWindow) {
  test::FakePlatform platform;
  platform.has_window = false;
  App app(platform);
  EXPECT_EQ(set_window_theme("dark", app).error(), "Окно не найдено");
}

TEST(Settings, DbPathIsUnderTheDataHomeAndTouchesNothing) {
  test::TempDir tmp;
  test::FakePlatform platform;
  App app(platform);
  {
    test::ScopedEnv xdg("XDG_DATA_HOME", tmp.str());
    EXPECT_EQ(get_db_path(app), tmp.str() + "/Tolvy/library.db");
    // Asking for the path must not create the folder.
    EXPECT_FALSE(fs::exists(tmp / "Tolvy"));
  }
  {
    // A folder name that is not valid UTF-8 comes back with U+FFFD.
    test::ScopedEnv xdg("XDG_DATA_HOME", tmp.str() + "/caf\xE9");
    // E9 would open a three-byte UTF-8 sequence, but a slash follows, so this one byte becomes EF
    // BF BD.
    EXPECT_EQ(get_db_path(app), tmp.str() + "/caf\xEF\xBF\xBD/Tolvy/library.db");
  }
}

}  // namespace
}  // namespace tolvy::commands
