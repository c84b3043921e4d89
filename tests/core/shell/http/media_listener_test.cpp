// The desktop window's media listener, started in this process and asked
// over raw sockets as the media element and the page's fetch ask: whole
// files and every form of byte range, a file gone, and the gate's refusals
// (no token, a foreign or repeated Origin, a wrong or repeated Host, the
// token as a bearer); and a kept command answer, served once under its
// ticket behind the same gate. The test's own thread never runs a main
// loop: the listener serves from its own.
#include "shell/http/media_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "paths/byte_names.h"
#include "support/temp.h"

namespace tolvy::shell::http {
namespace {

namespace fs = std::filesystem;

// Starts a real listener on a loopback port, sends it handwritten HTTP/1.1 requests and compares
// status, headers and body with what was put on disk or kept in memory. The fixture splits the
// listener's URL into port and token prefix; url_of builds a target from a path, get adds the Host
// and closing fields, and ask sends the text and parses the reply into an Answer. Writing requests
// by hand lets a test repeat or falsify a field. The last two tests make their own listeners,
// since they look at the time before start and after destruction. kPage is both the origin given
// to start and the one expected back.
constexpr const char* kPage = "tolvy://localhost";

// A status of 0 means that no connection was made or that no complete header block arrived. If a
// field is repeated in the reply, the last value is the one kept.
struct Answer {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  // Takes the name in lower case. A missing field reads as "", so a row that expects an empty
  // content_range also checks that no such field was sent.
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? "" : it->second;
  }
};

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The URL encoding the page's bridge applies (encodeURIComponent).
std::string encode(const std::string& text) {
  std::string out;
  // The loop goes byte by byte and unsigned, so é, two bytes in UTF-8, becomes %C3%A9. The "#" in
  // the sample name becomes %23; left bare it would start a fragment. A slash becomes %2F, which
  // makes the whole path one segment after the token.
  for (unsigned char c : text) {
    if (std::isalnum(c) || std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      // Room for the percent sign, two digits and the closing zero.
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

// Sends `request` as it is and reads until the listener closes.
Answer ask(int port, const std::string& request) {
  Answer a;
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // A receive that waits ten seconds fails and ends the read loop, so a connection left open slows
  // the test down but does not hang it; what had arrived by then is still parsed.
  timeval wait{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return a;  // status 0: nothing listens
  }
  // MSG_NOSIGNAL turns a connection closed by the listener into a failed send; otherwise SIGPIPE
  // could end the whole test process.
  EXPECT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  std::string raw;
  char buf[65536];
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) raw.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  const auto end = raw.find("\r\n\r\n");
  if (end == std::string::npos) return a;
  // The minor version is skipped, so the status is read from an HTTP/1.0 reply as well as from a
  // 1.1 one.
  std::sscanf(raw.c_str(), "HTTP/1.%*d %d", &a.status);
  std::size_t line = raw.find("\r\n") + 2;
  // The blank line's search result, end, is also where the last field's own line break begins.
  // After that field, line becomes end + 2 and the loop stops before the body.
  while (line < end) {
    const auto next = raw.find("\r\n", line);
    const std::string field = raw.substr(line, next - line);
    const auto colon = field.find(':');
    a.headers[lower(field.substr(0, colon))] = field.substr(field.find_first_not_of(' ', colon + 1));
    line = next + 2;
  }
  // The body is taken as it came, with no chunked decoding, so comparing it with the file also
  // requires the reply to be sent unchunked.
  a.body = raw.substr(end + 4);
  return a;
}

// GoogleTest builds a new fixture for each test, so every test has its own listener, token and
// folder, and no kept answer or file carries over.
class MediaListenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed assertion in SetUp keeps the test body from running, so the tests can rely on a
    // parsed port and prefix.
    ASSERT_TRUE(listener_.start(kPage).ok());
    const std::string origin = listener_.origin();
    ASSERT_EQ(origin.rfind("http://127.0.0.1:", 0), 0u) << origin;
    port_ = std::stoi(origin.substr(std::string("http://127.0.0.1:").size()));
    prefix_ = listener_.url_prefix().substr(origin.size());  // "/TOKEN/"
    // A token of 64 characters and the slash on either side make 66; token() depends on this
    // layout.
    ASSERT_EQ(prefix_.size(), 66u) << prefix_;
    // The fixed seed gives the same bytes on each run. 700 * 1024 is 716800, the total the range
    // answers must name, and irregular content makes a lost, repeated or swapped piece show up.
    std::mt19937 rng(7);
    for (int i = 0; i < 700 * 1024; ++i) large_ += static_cast<char>(rng());
    test::write_file(dir_ / "sample data #1 é.wav", kSmall);
    test::write_file(dir_ / "large.wav", large_);
  }

  std::string token() const { return prefix_.substr(1, 64); }
  // The path is first turned into its stored text form, which can also carry names that are not
  // UTF-8, and is then URL-encoded.
  std::string url_of(const fs::path& p) const { return prefix_ + encode(paths::stored_from_disk(p.string())); }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

  // A GET of `target` with the listener's Host unless `fields` names its own.
  Answer get(const std::string& target, const std::string& fields = "", const char* method = "GET") {
    std::string req = std::string(method) + " " + target + " HTTP/1.1\r\n";
    // The search is for "host:" anywhere in the fields, in either case, so a test that passes its
    // own Host, or two of them, gets exactly those and no third.
    if (lower(fields).find("host:") == std::string::npos) req += "Host: " + host() + "\r\n";
    // Asking for the connection to close is what ends the read loop in ask. Each entry in fields
    // must bring its own line break, or it would run into this one.
    return ask(port_, req + fields + "Connection: close\r\n\r\n");
  }

  // A hundred bytes in which the byte at offset i is the digit i % 10, so expected ranges can be
  // read off: bytes 5-6 are "56". Static, as case tables and refusal checks share it.
  static inline const std::string kSmall = [] {
    std::string s;
    for (int i = 0; i < 10; ++i) s += "0123456789";
    return s;
  }();
  MediaListener listener_;
  test::TempDir dir_;
  int port_ = 0;
  std::string prefix_;
  std::string large_;
};

TEST_F(MediaListenerTest, ServesWholeFilesAndEveryFormOfRange) {
  const std::string small = url_of(dir_ / "sample data #1 é.wav");
  const std::string large = url_of(dir_ / "large.wav");
  struct Case {
    const char* name;
    std::string target;
    std::string range;  // empty: no Range field
    int status;
    std::string content_range;
    std::string body;
  };
  // The last index of the small file is 99. "95-" and "-5" therefore name the same five bytes,
  // while "100-" starts one past the end and gets 416 with the size alone.
  const std::vector<Case> cases = {
      {"whole", small, "", 200, "", kSmall},
      {"one range", small, "bytes=10-19", 206, "bytes 10-19/100", kSmall.substr(10, 10)},
      {"open-ended", small, "bytes=95-", 206, "bytes 95-99/100", kSmall.substr(95)},
      {"suffix", small, "bytes=-5", 206, "bytes 95-99/100", kSmall.substr(95)},
      {"past the end", small, "bytes=100-", 416, "bytes */100", ""},
      // More than one piece of the listener's own reads, on its own loop.
      {"whole large", large, "", 200, "", large_},
      {"range across pieces", large, "bytes=262000-262299", 206, "bytes 262000-262299/716800",
       large_.substr(262000, 300)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Answer a = get(c.target, c.range.empty() ? "" : "Range: " + c.range + "\r\n");
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.header("content-range"), c.content_range);
    // The text of a 416 reply is left open; the two fields below the block are required of it too.
    if (c.status != 416) {
      EXPECT_EQ(a.body.size(), c.body.size());
      // Compared as a boolean so that a mismatch does not print 700 KB of binary data; the size
      // check above gives the readable hint.
      EXPECT_TRUE(a.body == c.body);
      EXPECT_EQ(a.header("content-length"), std::to_string(c.body.size()));
      EXPECT_EQ(a.header("accept-ranges"), "bytes");
    }
    // The page on its own scheme may read every answer; no other page may.
    EXPECT_EQ(a.header("access-control-allow-origin"), kPage);
    EXPECT_EQ(a.header("cache-control"), "no-store");
  }
}

TEST_F(MediaListenerTest, SeveralRangesComeAsOneMultipartAnswer) {
  const Answer a = get(url_of(dir_ / "sample data #1 é.wav"), "Range: bytes=0-1,5-6\r\n");
  EXPECT_EQ(a.status, 206);
  EXPECT_EQ(a.header("content-type").rfind("multipart/byteranges; boundary=", 0), 0u) << a.header("content-type");
  // Each part has its own Content-Range, a blank line and then its bytes. The boundary is the
  // listener's choice, so the parts are searched for and the whole body is not compared.
  EXPECT_NE(a.body.find("Content-Range: bytes 0-1/100\r\n\r\n01\r\n"), std::string::npos) << a.body;
  EXPECT_NE(a.body.find("Content-Range: bytes 5-6/100\r\n\r\n56\r\n"), std::string::npos) << a.body;
}

TEST_F(MediaListenerTest, HeadAndPreflightAnswerWithoutTheFile) {
  const std::string target = url_of(dir_ / "sample data #1 é.wav");
  const Answer head = get(target, "", "HEAD");
  EXPECT_EQ(head.status, 200);
  // HEAD reports the length a GET would have while the body stays empty; ask reads to the close,
  // so stray bytes would be seen.
  EXPECT_EQ(head.header("content-length"), "100");
  EXPECT_EQ(head.body, "");
  // This is what a browser sends before a cross-origin fetch with a field that needs permission;
  // Range has to be in the allowed list for the page to ask for parts.
  const Answer pre = get(target, "Origin: tolvy://localhost\r\nAccess-Control-Request-Method: GET\r\n", "OPTIONS");
  EXPECT_EQ(pre.status, 204);
  EXPECT_EQ(pre.header("access-control-allow-origin"), kPage);
  EXPECT_EQ(pre.header("access-control-allow-methods"), "GET, HEAD");
  EXPECT_EQ(pre.header("access-control-allow-headers"), "Range");
}

TEST_F(MediaListenerTest, AdmitsThePageAndTheMediaElementAlone) {
  const std::string target = url_of(dir_ / "sample data #1 é.wav");
  const std::string bare = "/" + encode((dir_ / "sample data #1 é.wav").string());
  // As long as a real token, so the refusal rests on its characters and not on its length.
  const std::string wrong_token = "/" + std::string(64, 'a') + "/" + encode((dir_ / "sample data #1 é.wav").string());
  struct Case {
    const char* name;
    std::string target;
    std::string fields;
    int status;
  };
  // In the rows with two fields each value is right on its own, so the repetition itself must
  // cause the refusal. The row with the listener's own origin shows that being same-origin with
  // the listener does not admit a request.
  const std::vector<Case> cases = {
      {"the media element: no Origin", target, "", 200},
      {"the page's fetch", target, "Origin: tolvy://localhost\r\nSec-Fetch-Site: cross-site\r\n", 200},
      {"no token", bare, "", 403},
      {"another token", wrong_token, "", 403},
      {"the token as a bearer instead", bare, "Authorization: Bearer " + token() + "\r\n", 403},
      {"a foreign Origin", target, "Origin: http://evil.example\r\n", 403},
      {"the listener's own origin is not the page's", target, "Origin: http://" + host() + "\r\n", 403},
      {"two Origin fields", target, "Origin: tolvy://localhost\r\nOrigin: tolvy://localhost\r\n", 403},
      {"a name for loopback", target, "Host: localhost:" + std::to_string(port_) + "\r\n", 403},
      {"another port", target, "Host: 127.0.0.1:1\r\n", 403},
      {"two Host fields", target, "Host: " + host() + "\r\nHost: " + host() + "\r\n", 403},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Answer a = get(c.target, c.fields);
    EXPECT_EQ(a.status, c.status);
    if (c.status == 200) {
      EXPECT_EQ(a.body, kSmall);
    } else {
      // Ten digits in a row occur in the file's content, so finding them would mean that a refusal
      // carried part of it.
      EXPECT_EQ(a.body.find("0123456789"), std::string::npos);
    }
  }
}

TEST_F(MediaListenerTest, AFileGoneOrNotAFileIsNotFound) {
  test::write_file(dir_ / "gone.wav", kSmall);
  const std::string gone = url_of(dir_ / "gone.wav");
  // Fetched once while it exists, so the later 404 comes from the removal and not from a bad URL.
  ASSERT_EQ(get(gone).status, 200);
  fs::remove(dir_ / "gone.wav");
  fs::create_directory(dir_ / "folder.wav");
  // All four targets carry the right token and pass the gate, which is why they get 404 and not
  // 403: a removed file, a folder, a relative path and no path at all.
  for (const std::string& target : {gone, url_of(dir_ / "folder.wav"), prefix_ + encode("relative.wav"), prefix_}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(get(target).status, 404);
  }
}

TEST_F(MediaListenerTest, ANameThatIsNotUtf8IsServedByItsExactBytes) {
  // Neither byte is valid UTF-8 where it stands, so the name survives only if the listener turns
  // the stored form back into the same bytes. A hex escape runs on through hex digits, so a letter
  // such as "a" right after either one would change the byte.
  const fs::path odd = dir_.path() / std::string("caf\xe9 \xff.wav");
  test::write_file(odd, "odd bytes");
  const Answer a = get(url_of(odd));
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "odd bytes");
}

TEST_F(MediaListenerTest, AKeptAnswerIsServedOnceUnderItsTicket) {
  std::string body = "[";
  // Builds about 1.1 million bytes with multi-byte characters and an escaped quote, so a length
  // counted in characters would not match. The final 0 follows the last comma and keeps the array
  // valid.
  for (int i = 0; i < 30000; ++i) body += "{\"name\":\"kick é ✓ \\\" 🥁 " + std::to_string(i) + "\"},";
  body += "0]";
  // A copy is handed in because keep_answer empties the answer it accepts, and body is needed for
  // the comparison.
  catalogue::JsonText answer{std::string(body)};
  const std::optional<std::string> url = listener_.keep_answer(answer);
  ASSERT_TRUE(url.has_value());
  EXPECT_TRUE(answer.empty());
  ASSERT_EQ(url->rfind(listener_.url_prefix() + "answer/", 0), 0u) << *url;
  const std::string target = url->substr(listener_.origin().size());

  const Answer first = get(target, "Origin: tolvy://localhost\r\nSec-Fetch-Site: cross-site\r\n");
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.body.size(), body.size());
  EXPECT_TRUE(first.body == body);
  EXPECT_EQ(first.header("content-type"), "application/json; charset=utf-8");
  EXPECT_EQ(first.header("content-length"), std::to_string(body.size()));
  EXPECT_EQ(first.header("access-control-allow-origin"), kPage);
  EXPECT_EQ(first.header("cache-control"), "no-store");

  const Answer again = get(target, "Origin: tolvy://localhost\r\n");
  // The token is still good, so the gate lets the request through; it is the spent ticket that is
  // not found.
  EXPECT_EQ(again.status, 404);
  EXPECT_EQ(again.body.find("kick"), std::string::npos);
}

TEST_F(MediaListenerTest, AKeptAnswerPassesTheGateAndIsSpentOnlyByAGet) {
  catalogue::JsonText answer{std::string("[\"kept\"]")};
  const std::string url = *listener_.keep_answer(answer);
  const std::string target = url.substr(listener_.origin().size());
  const std::string ticket = target.substr(target.rfind('/') + 1);
  std::string other = ticket;
  // Either branch gives a character different from the one there, so the altered ticket cannot
  // equal the real one.
  other[5] = other[5] == 'f' ? 'e' : 'f';
  struct Case {
    const char* name;
    std::string target;
    std::string fields;
    const char* method;
    int status;
  };
  // None of these may spend the answer.
  const std::vector<Case> refused = {
      {"another ticket", prefix_ + "answer/" + other, "", "GET", 404},
      {"no ticket", prefix_ + "answer/", "", "GET", 404},
      {"no token", "/answer/" + ticket, "", "GET", 403},
      {"another token", "/" + std::string(64, 'a') + "/answer/" + ticket, "", "GET", 403},
      {"the token as a bearer instead", "/answer/" + ticket, "Authorization: Bearer " + token() + "\r\n", "GET", 403},
      {"a foreign Origin", target, "Origin: http://evil.example\r\n", "GET", 403},
      {"a name for loopback", target, "Host: localhost:" + std::to_string(port_) + "\r\n", "GET", 403},
      {"a HEAD", target, "", "HEAD", 405},
      {"a POST", target, "Content-Length: 0\r\n", "POST", 405},
  };
  // These run before the valid GET, which must still find the answer; the 200 at the end proves
  // that no row used it up. The HEAD row differs from a file's HEAD, which gets 200.
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    const Answer a = get(c.target, c.fields, c.method);
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.body.find("kept"), std::string::npos);
  }
  const Answer a = get(target);
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "[\"kept\"]");
}

TEST(MediaListener, KeepsNoAnswerBeforeItListens) {
  MediaListener listener;
  catalogue::JsonText answer{std::string("[1]")};
  // Before start there is no address to build a URL from, so the result is empty and the answer is
  // not consumed.
  EXPECT_FALSE(listener.keep_answer(answer).has_value());
  EXPECT_TRUE(answer == "[1]") << "the caller still has the answer to hand over another way";
}

TEST(MediaListener, StopsListeningWhenDestroyed) {
  int port = 0;
  {
    // The inner block ends the listener's life while port, declared outside it, remains for the
    // last request.
    MediaListener listener;
    ASSERT_TRUE(listener.start(kPage).ok());
    port = std::stoi(listener.origin().substr(std::string("http://127.0.0.1:").size()));
    // Two listeners in one process never share a port or a token.
    MediaListener other;
    ASSERT_TRUE(other.start(kPage).ok());
    EXPECT_NE(other.origin(), listener.origin());
    EXPECT_NE(other.url_prefix().substr(other.origin().size()), listener.url_prefix().substr(listener.origin().size()));
    // The 403 for a request without a token proves that something answers on this port, so the 0
    // after the block shows that the listener has stopped.
    EXPECT_EQ(ask(port, "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n")
                  .status,
              403);
  }
  EXPECT_EQ(ask(port, "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n")
                .status,
            0);
}

}  // namespace
}  // namespace tolvy::shell::http
