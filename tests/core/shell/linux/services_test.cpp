#include "shell/linux/services.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "paths/byte_names.h"
#include "support/temp.h"

namespace tolvy::shell {
namespace {

namespace fs = std::filesystem;

TEST(OpenUrl, RefusesEverySchemeButMailtoTelHttpAndHttps) {
  struct Case {
    const char* name;
    std::string url;
    std::string expected_part;  // a piece of the refusal text
  };
  const std::vector<Case> cases = {
      {"file", "file:///etc/passwd", "\"file\""},
      {"file in capitals", "FILE:///etc/passwd", "\"file\""},
      {"javascript", "javascript:alert(1)", "\"javascript\""},
      {"ftp", "ftp://example.com/x", "\"ftp\""},
      {"smb share", "smb://host/share", "\"smb\""},
      {"data", "data:text/html,<b>x</b>", "\"data\""},
      {"custom handler", "steam://run/1", "\"steam\""},
      {"no scheme", "example.com", "Not a link"},
      {"empty", "", "Not a link"},
      {"leading colon", ":http://x", "Not a link"},
      {"https with a space", "https://exa mple.com/", "Not a valid link"},
      {"http with a newline", "http://example.com/\n--new-window", "Not a valid link"},
  };
  for (const auto& c : cases) {
    Status s = open_url(c.url);
    ASSERT_FALSE(s.ok()) << c.name;
    EXPECT_NE(s.error().find(c.expected_part), std::string::npos) << c.name << ": " << s.error();
  }
}

TEST(OpenUrl, RefusalNamesTheAllowedSchemes) {
  Status s = open_url("file:///tmp");
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.error().find("only mailto, tel, http and https"), std::string::npos) << s.error();
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The page puts these texts into its own message ("Could not open the file
// properties: {error}"): they say why, and end in the system's own reason.
TEST(FileManager, FailuresSayWhyWithoutRepeatingWhatFailed) {
  test::TempDir work;
  fs::path file = work / "a.wav";
  test::write_file(file, "x");
  // No session bus to ask, and no program for folders.
  ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (work / "no-bus").string());
  ScopedEnv data_dirs("XDG_DATA_DIRS", (work / "no-share").string());
  ScopedEnv data_home("XDG_DATA_HOME", (work / "no-home").string());

  Status props = show_properties(file.string());
  ASSERT_FALSE(props.ok());
  EXPECT_EQ(props.error().rfind("no file manager answered on D-Bus: ", 0), 0u) << props.error();
  EXPECT_GT(props.error().size(), std::string("no file manager answered on D-Bus: ").size()) << props.error();

  Status reveal = reveal_paths({file.string()});
  ASSERT_FALSE(reveal.ok()) << "a program for folders is installed; nothing failed";
  EXPECT_EQ(reveal.error().rfind("no file manager answered on D-Bus (", 0), 0u) << reveal.error();
  const std::string tail = "), and the folder could not be opened: ";
  auto at = reveal.error().find(tail);
  ASSERT_NE(at, std::string::npos) << reveal.error();
  EXPECT_GT(reveal.error().size(), at + tail.size()) << reveal.error();

  // Neither text opens with a message of its own for the page to repeat.
  EXPECT_FALSE(props.error().starts_with("Could not")) << props.error();
  EXPECT_FALSE(reveal.error().starts_with("Could not")) << reveal.error();
  EXPECT_TRUE(fs::exists(file));
}

TEST(FileManager, MissingPathsAreRefusedBeforeAnythingOpens) {
  test::TempDir work;
  fs::path present = work / "here.wav";
  test::write_file(present, "x");
  std::string gone = (work / "gone.wav").string();

  Status props = show_properties(gone);
  ASSERT_FALSE(props.ok());
  EXPECT_EQ(props.error(), "The path does not exist: " + gone);

  // One missing path among several refuses the whole reveal.
  Status reveal = reveal_paths({present.string(), gone});
  ASSERT_FALSE(reveal.ok());
  EXPECT_EQ(reveal.error(), "The path does not exist: " + gone);

  Status none = reveal_paths({});
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "No path to reveal");
}


// The file manager is asked about the file whose stored text it was given:
// a Latin-1 name is found by its exact bytes, and its lossy text is not.
TEST(FileManager, StoredByteNamesReachTheirFile) {
  test::TempDir work;
  const std::string disk = work.str() + "/Caf\xE9 Kick.wav";
  test::write_file(disk, "x");
  Status s = show_properties(tolvy::paths::stored_from_disk(disk));
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().rfind("no file manager answered on D-Bus: ", 0), 0u) << s.error();
  const std::string lossy = work.str() + "/Caf\xEF\xBF\xBD Kick.wav";
  Status reveal = reveal_paths({lossy});
  ASSERT_FALSE(reveal.ok());
  EXPECT_EQ(reveal.error(), "The path does not exist: " + lossy);
}

}  // namespace
}  // namespace tolvy::shell
