// Read-only access to one file on disk for the WAV and ACID readers: the
// whole file in one buffer, or positioned reads of a few bytes. Only regular
// files are opened, so a pipe or device named like a sample never blocks or
// floods a reader. Errors are texts in the OS error form. Safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/result.h"

namespace tolvy::analysis {

// The reader's text when a file (or a buffer derived from it) cannot be held
// in memory.
inline constexpr const char* kTooLargeForMemory = "the file is too large to hold in memory";

class InputFile {
 public:
  // Opens `path` for reading; refuses a folder or any other non-regular file.
  static Result<InputFile> open(const std::string& path);

  InputFile(InputFile&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  InputFile& operator=(InputFile&& o) noexcept;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  // The file's length now.
  Result<std::uint64_t> size() const;
  // The first offset at or after `offset` that holds data (not a hole of a
  // sparse file): `offset` itself where holes cannot be told, the file's
  // length when only a hole follows; none when the offset lies past the end.
  std::optional<std::uint64_t> next_data(std::uint64_t offset) const;
  // Reads up to `n` bytes at `offset`; fewer only at the end of the file.
  Result<std::size_t> read_at(std::uint64_t offset, std::uint8_t* dst, std::size_t n) const;
  // The file's whole content; kTooLargeForMemory when it cannot be allocated.
  Result<std::vector<std::uint8_t>> read_all() const;
  // The same into the front of `buffer`, which only ever grows (so a reused
  // buffer keeps its pages); the number of bytes read.
  Result<std::size_t> read_all_into(std::vector<std::uint8_t>& buffer) const;

 private:
  explicit InputFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// The whole content of the regular file at `path`.
Result<std::vector<std::uint8_t>> read_whole_file(const std::string& path);

}  // namespace tolvy::analysis
