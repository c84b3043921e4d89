// The file-asset responder both hosts serve files with: which paths it
// refuses, that the body read piece by piece is the planned body whatever the
// piece size, fresh multipart boundaries, and a file that shrinks under it.
#include "shell/host/file_responder.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <utility>

#include "paths/byte_names.h"
#include "shell/host/mime.h"
#include "support/temp.h"

namespace tolvy::shell {
namespace {

namespace fs = std::filesystem;

// Opens real files in a temporary folder through open_file_response and reads the bodies back with
// read_body, comparing them with what render_body makes of the same plan. The plan is fixed when
// the response is opened, while the bytes come from the file at read time, which is why a later
// change of size shows in the body but not in the announced length. Each read names its offset
// within the body, so the caller keeps the position. The content is 24 bytes long, with the digit
// 0 at offset 4.
const std::string kContent = "RIFF0123456789abcdefWAVE";

// The whole body, read `piece` bytes at a time as a host does.
std::string read_all(const FileResponse& r, std::size_t piece) {
  std::string body;
  std::string buf(piece, '\0');
  while (true) {
    // The bytes gathered so far serve as the next offset, so a short read is simply continued.
    // Zero ends the body; a negative result fails the test and also leaves the loop.
    const ssize_t n = read_body(r, body.size(), buf.data(), buf.size());
    EXPECT_GE(n, 0);
    if (n <= 0) break;
    body.append(buf.data(), static_cast<std::size_t>(n));
  }
  return body;
}

struct Refused {
  const char* name;
  std::string path;  // below the temporary folder unless it starts with '!'
};

TEST(FileResponder, RefusesWhatIsNotAnAbsoluteRegularFile) {
  test::TempDir dir;
  test::write_file(dir / "a.wav", kContent);
  fs::create_directory(dir / "folder");
  // Opening a FIFO for reading normally blocks until a writer appears. There is none here, so the
  // case also shows that the refusal comes without waiting.
  ASSERT_EQ(::mkfifo((dir / "pipe.wav").c_str(), 0600), 0);
  // The explicit length 2 keeps the NUL and the x after it. Cut at the NUL, the path would name
  // the existing a.wav, so the refusal has to look at the whole string.
  const std::string nul = (dir / "a.wav").string() + std::string("\0x", 2);
  const Refused cases[] = {
      {"empty", ""},
      {"relative", "a.wav"},
      {"holding a NUL", nul},
      {"missing", (dir / "b.wav").string()},
      {"a folder", (dir / "folder").string()},
      {"a FIFO", (dir / "pipe.wav").string()},
  };
  for (const Refused& c : cases) {
    EXPECT_FALSE(open_file_response(c.path, std::nullopt).has_value()) << c.name;
  }
  // The same file by its plain path is accepted, so the refusals above come from the paths and not
  // from the folder or the file.
  EXPECT_TRUE(open_file_response((dir / "a.wav").string(), std::nullopt).has_value());
}

struct Asked {
  const char* name;
  std::optional<std::string> range;
  int status;
};

TEST(FileResponder, ReadsThePlannedBodyWhateverThePieceSize) {
  test::TempDir dir;
  const std::string path = (dir / "Loop.WAV").string();
  test::write_file(path, kContent);
  // Of the 24 bytes, 20- selects the final WAVE, -2 selects VE, and 99- starts past the end.
  const Asked cases[] = {
      {"no range", std::nullopt, 200},
      {"one range", "bytes=2-5", 206},
      {"open-ended", "bytes=20-", 206},
      {"several", "bytes=0-1, 4-6, -2", 206},
      {"unsatisfiable", "bytes=99-", 416},
  };
  for (const Asked& c : cases) {
    const auto range = c.range ? std::optional<std::string_view>(*c.range) : std::nullopt;
    auto r = open_file_response(path, range);
    ASSERT_TRUE(r) << c.name;
    const RangeAnswer& plan = r->plan();
    EXPECT_EQ(plan.status, c.status) << c.name;
    const std::string expected = render_body(plan, kContent);
    EXPECT_EQ(expected.size(), plan.content_length) << c.name;
    // Pieces of 1, 3 and 7 bytes cut through part headers and cross from header to file bytes in
    // the multipart case; 4096 asks for more than the whole body at once.
    for (std::size_t piece : {1u, 3u, 7u, 4096u}) {
      EXPECT_EQ(read_all(*r, piece), expected) << c.name << ", pieces of " << piece;
    }
    if (c.status == 416) {
      EXPECT_EQ(content_type_of(plan), kOctetStream) << c.name;
    } else if (c.name == std::string("several")) {
      EXPECT_EQ(content_type_of(plan).rfind("multipart/byteranges; boundary=tolvy-", 0), 0u) << c.name;
    } else {
      EXPECT_EQ(content_type_of(plan), file_asset_mime(path)) << c.name;
    }
  }
}

TEST(FileResponder, EachMultipartAnswerHasAFreshBoundary) {
  // The form is the prefix tolvy- followed by exactly 24 lower-case hex digits; regex_match has to
  // cover the whole string.
  const std::regex form("tolvy-[0-9a-f]{24}");
  const std::string a = multipart_boundary();
  const std::string b = multipart_boundary();
  EXPECT_TRUE(std::regex_match(a, form)) << a;
  EXPECT_TRUE(std::regex_match(b, form)) << b;
  EXPECT_NE(a, b);

  test::TempDir dir;
  test::write_file(dir / "a.wav", kContent);
  // Two separate ranges are needed to get a multipart answer, since the boundary shows up in its
  // Content-Type. Equal requests for one file must still differ there.
  auto first = open_file_response((dir / "a.wav").string(), "bytes=0-0,2-2");
  auto second = open_file_response((dir / "a.wav").string(), "bytes=0-0,2-2");
  ASSERT_TRUE(first && second);
  EXPECT_NE(content_type_of(first->plan()), content_type_of(second->plan()));
}

TEST(FileResponder, AFileThatShrankEndsTheBodyEarly) {
  test::TempDir dir;
  const fs::path path = dir / "a.wav";
  test::write_file(path, kContent);
  auto r = open_file_response(path.string(), std::nullopt);
  ASSERT_TRUE(r);
  // The file is cut after the plan announced 24 bytes. Pieces of 3 then give 3 bytes, 1 byte and
  // 0, so the body ends at 4 without an error.
  fs::resize_file(path, 4);
  const std::string body = read_all(*r, 3);
  EXPECT_EQ(body, kContent.substr(0, 4));
  EXPECT_LT(body.size(), r->plan().content_length);
}

TEST(FileResponder, AMovedResponseKeepsItsFile) {
  test::TempDir dir;
  test::write_file(dir / "a.wav", kContent);
  auto r = open_file_response((dir / "a.wav").string(), "bytes=4-7");
  ASSERT_TRUE(r);
  FileResponse moved(std::move(*r));
  // The moved-from response gives up its descriptor, so there is one owner left to close it, and
  // the new one can still read bytes 4-7, the text 0123.
  EXPECT_EQ(r->fd(), -1);
  EXPECT_EQ(read_all(moved, 16), "0123");
  char c = 0;
  // An empty buffer gives 0, the same value as the end of the body, so a reading loop needs a
  // piece size of at least 1.
  EXPECT_EQ(read_body(moved, 0, &c, 0), 0);
}


// The page names a file by its stored text; two Latin-1 names whose lossy
// form was one text each answer with their own bytes.
TEST(FileResponder, AStoredByteNameServesExactlyThatFile) {
  test::TempDir dir;
  const std::string acute = dir.str() + "/Caf\xE9 Kick.wav";
  const std::string grave = dir.str() + "/Caf\xE8 Kick.wav";
  test::write_file(acute, "RIFF-acute-WAVE");
  test::write_file(grave, "RIFF-grave-WAVE");
  for (const auto& [disk, content] : {std::pair{acute, "RIFF-acute-WAVE"}, std::pair{grave, "RIFF-grave-WAVE"}}) {
    auto r = open_file_response(paths::stored_from_disk(disk), std::nullopt);
    ASSERT_TRUE(r) << disk;
    EXPECT_EQ(read_all(*r, 5), content);
  }
  // EF BF BD is the UTF-8 replacement character, the lossy form of both names. It must not be
  // mapped back to either file.
  EXPECT_FALSE(open_file_response(dir.str() + "/Caf\xEF\xBF\xBD Kick.wav", std::nullopt));
}

}  // namespace
}  // namespace tolvy::shell
