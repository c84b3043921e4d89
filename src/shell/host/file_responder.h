// The file-asset responder both hosts share: opens the file a GET names,
// plans its answer to the Range header (whole file, one range or a
// multipart/byteranges body with a fresh boundary) and reads the planned body
// piece by piece, so that each host only moves bytes onto its own transport.
// A response is read by one thread at a time; the functions are safe to call
// from any thread.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/host/byte_ranges.h"

namespace tolvy::shell {

// An open file and the answer planned for it. Owns the descriptor.
class FileResponse {
 public:
  FileResponse(int fd, RangeAnswer plan) : fd_(fd), plan_(std::move(plan)) {}
  ~FileResponse();
  FileResponse(FileResponse&& other) noexcept;
  FileResponse& operator=(FileResponse&& other) noexcept;
  FileResponse(const FileResponse&) = delete;
  FileResponse& operator=(const FileResponse&) = delete;

  const RangeAnswer& plan() const { return plan_; }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  RangeAnswer plan_;
};

// A multipart boundary: "tolvy-" and 24 random hex digits, fresh per answer.
std::string multipart_boundary();

// The file at the absolute stored path `path` (opened by its exact bytes,
// paths::disk_from_stored) with the answer to `range_header`; nullopt
// (the hosts answer 404) for a path that is empty, relative or holds a NUL,
// and for anything that is not a readable regular file: a FIFO or a device
// would hang or never end.
std::optional<FileResponse> open_file_response(const std::string& path,
                                               std::optional<std::string_view> range_header);

// The Content-Type the planned answer carries ("application/octet-stream" for
// one that names none, as a 416 does). Hosts set it apart from the other
// headers, which they copy as they are.
std::string content_type_of(const RangeAnswer& plan);

// Copies at most `count` bytes of the planned body from body offset `offset`
// into `out`: part heads, file bytes (read with pread, so several responses
// may share nothing but the file) and the closing text. Returns the number of
// bytes copied; 0 at the end of the body, or when the file became shorter
// than planned (offset still below plan().content_length); -1 with errno set
// when the file cannot be read.
ssize_t read_body(const FileResponse& response, std::uint64_t offset, char* out, std::size_t count);

}  // namespace tolvy::shell
