/*
 * Opens a requested file, plans its answer and serves the planned body from any offset.
 * open_file_response ties the descriptor and the plan together in a FileResponse, which closes the
 * descriptor when destroyed. read_body keeps no position between calls: it walks the plan from the
 * start, so the caller advances the offset by what each call returned.
 */
#include "shell/host/file_responder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "paths/byte_names.h"
#include "shell/host/mime.h"
#include "shell/host/secret.h"

namespace tolvy::shell {
namespace {

constexpr std::size_t kBoundaryBytes = 12;

// Copies the piece of `text` (which starts at body offset `start`) that holds
// `offset`, or moves `start` past it and answers nullopt.
std::optional<std::size_t> text_piece(const std::string& text, std::uint64_t& start, std::uint64_t offset,
                                      char* out, std::size_t count) {
  // The offset is never below start, so an empty text falls through. With start 100, 40 bytes of
  // text and offset 130, up to 10 bytes are copied from position 30.
  if (offset < start + text.size()) {
    const auto from = static_cast<std::size_t>(offset - start);
    const std::size_t n = std::min(count, text.size() - from);
    std::memcpy(out, text.data() + from, n);
    return n;
  }
  start += text.size();
  return std::nullopt;
}

}  // namespace

FileResponse::~FileResponse() {
  if (fd_ >= 0) ::close(fd_);
}

// The source is left with -1, so its destructor does not close the descriptor now owned here.
FileResponse::FileResponse(FileResponse&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), plan_(std::move(other.plan_)) {}

FileResponse& FileResponse::operator=(FileResponse&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    plan_ = std::move(other.plan_);
  }
  return *this;
}

std::string multipart_boundary() { return "tolvy-" + random_hex(kBoundaryBytes); }

std::optional<FileResponse> open_file_response(const std::string& path,
                                               std::optional<std::string_view> range_header) {
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) return std::nullopt;
  // The page names a file by its stored text; the disk knows its bytes.
  const int fd = ::open(paths::disk_from_stored(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  // Type and size come from the open descriptor, so they describe the very file that will be read.
  // O_NONBLOCK lets the open of a FIFO return, and it is refused here.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  return FileResponse(fd, plan_byte_ranges(static_cast<std::uint64_t>(st.st_size), file_asset_mime(path),
                                           range_header, multipart_boundary()));
}

std::string content_type_of(const RangeAnswer& plan) {
  for (const auto& [name, value] : plan.headers) {
    if (name == "Content-Type") return value;
  }
  return std::string(kOctetStream);
}

ssize_t read_body(const FileResponse& response, std::uint64_t offset, char* out, std::size_t count) {
  if (count == 0) return 0;
  const RangeAnswer& plan = response.plan();
  std::uint64_t start = 0;
  for (const BodyPart& part : plan.parts) {
    if (auto n = text_piece(part.head, start, offset, out, count)) return static_cast<ssize_t>(*n);
    if (offset < start + part.length) {
      const std::uint64_t from = offset - start;
      // For a part of 100 bytes at file offset 500 whose bytes begin at body offset 80, body
      // offset 90 gives from 10: the read starts at 510 and takes at most 90 bytes, never running
      // into the next head.
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(part.length - from, count));
      ssize_t n;
      do {
        // pread leaves the descriptor's own position alone; a read interrupted by a signal is
        // simply repeated.
        n = ::pread(response.fd(), out, want, static_cast<off_t>(part.offset + from));
      } while (n < 0 && errno == EINTR);
      return n;
    }
    start += part.length;
  }
  if (auto n = text_piece(plan.tail, start, offset, out, count)) return static_cast<ssize_t>(*n);
  return 0;
}

}  // namespace tolvy::shell
