// The URIs a drag out of the window offers: the exact bytes of each file's
// name percent-encoded, files gone from disk left out, and the refusals.
#include "shell/host/drag_uris.h"

#include <glib.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "paths/byte_names.h"
#include "support/temp.h"

namespace tolvy::shell {
namespace {

// The file name a file URI stands for, as bytes.
std::string filename_of(const std::string& uri) {
  std::unique_ptr<char, decltype(&g_free)> name(g_filename_from_uri(uri.c_str(), nullptr, nullptr), &g_free);
  return name ? std::string(name.get()) : std::string("<not a file URI>");
}

TEST(DragUris, NamesThatAreNotUtf8CarryTheirExactBytes) {
  test::TempDir dir;
  const std::string acute = dir.str() + "/Caf\xE9 Kick.wav";
  const std::string grave = dir.str() + "/Caf\xE8 Kick.wav";
  const std::string plain = dir.str() + "/Caf\xC3\xA9 Snare.wav";  // valid UTF-8: stored as it is
  for (const auto& p : {acute, grave, plain}) test::write_file(p, "RIFF");
  const std::string gone = dir.str() + "/gone.wav";

  auto uris = file_drag_uris({paths::stored_from_disk(acute), paths::stored_from_disk(gone),
                              paths::stored_from_disk(grave), plain});
  ASSERT_TRUE(uris.ok()) << uris.error();
  ASSERT_EQ(uris->size(), 3u);
  const std::string prefix = "file://" + dir.str();
  EXPECT_EQ((*uris)[0], prefix + "/Caf%E9%20Kick.wav");
  EXPECT_EQ((*uris)[1], prefix + "/Caf%E8%20Kick.wav");
  EXPECT_EQ((*uris)[2], prefix + "/Caf%C3%A9%20Snare.wav");
  EXPECT_EQ(filename_of((*uris)[0]), acute);
  EXPECT_EQ(filename_of((*uris)[1]), grave);
  EXPECT_EQ(filename_of((*uris)[2]), plain);
}

TEST(DragUris, Refusals) {
  test::TempDir dir;
  struct Case {
    const char* name;
    std::vector<std::string> paths;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"empty", {}, "There is no file to drag"},
      {"relative", {"a.wav"}, "Not an absolute path: a.wav"},
      {"all_gone", {dir.str() + "/gone.wav", dir.str()}, "None of the files to drag is on disk"},
      {"lossy_text_names_no_file", {dir.str() + "/Caf\xEF\xBF\xBD.wav"}, "None of the files to drag is on disk"},
  };
  test::write_file(dir / "Caf\xE9.wav", "RIFF");
  for (const Case& c : cases) {
    auto r = file_drag_uris(c.paths);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
  }
}

}  // namespace
}  // namespace tolvy::shell
