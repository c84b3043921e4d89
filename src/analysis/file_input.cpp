/*
 * Owns a descriptor of a regular file and reads from it at explicit offsets. The descriptor is
 * checked once after opening and belongs to one object until that object is destroyed or moved
 * from. Whole-file reads measure the length first and then go through read_at, which joins partial
 * reads. Reads do not depend on the descriptor's file position, so the seek in next_data does not
 * disturb them.
 */
#include "analysis/file_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <new>
#include <stdexcept>

#include "paths/os_error.h"

namespace tolvy::analysis {

namespace {
constexpr const char* kNotRegular = "not a regular file";
}

Result<InputFile> InputFile::open(const std::string& path) {
  // c_str() would end at an embedded NUL, and a different, shorter path would be opened.
  if (path.find('\0') != std::string::npos) return err(paths::os_error_text(EINVAL));
  // O_NONBLOCK keeps open() from waiting on a FIFO; it has no effect on the
  // reads of a regular file.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return err(paths::os_error_text(errno));
  // Owned from here on, so each refusal below closes the descriptor through the destructor.
  InputFile file(fd);
  struct stat st {};
  // Asks the open descriptor, not the path, so the type checked is that of the file that will be
  // read.
  if (::fstat(fd, &st) != 0) return err(paths::os_error_text(errno));
  // Opening a folder read-only succeeds, so it has to be refused here.
  if (S_ISDIR(st.st_mode)) return err(paths::os_error_text(EISDIR));
  if (!S_ISREG(st.st_mode)) return err(kNotRegular);
  return file;
}

InputFile& InputFile::operator=(InputFile&& o) noexcept {
  // Without this test a self-move would close the descriptor and leave the object empty.
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    // -1 marks an empty object, whose destructor closes nothing.
    o.fd_ = -1;
  }
  return *this;
}

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::uint64_t> InputFile::size() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return err(paths::os_error_text(errno));
  return static_cast<std::uint64_t>(st.st_size < 0 ? 0 : st.st_size);
}

std::optional<std::uint64_t> InputFile::next_data(std::uint64_t offset) const {
  // Such an offset does not fit off_t, and the cast below would change its value.
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return std::nullopt;
  const off_t at = ::lseek(fd_, static_cast<off_t>(offset), SEEK_DATA);
  if (at >= 0) return static_cast<std::uint64_t>(at);
  if (errno == ENXIO) {
    // Past the last data: a hole up to the end, or past the end itself.
    auto len = size();
    // In a 100-byte file with a hole from 40 on, offset 50 gives 100, and offset 100 gives none.
    if (!len.ok() || offset >= len.value()) return std::nullopt;
    return len.value();
  }
  // On other errors the offset is taken as data; reading a hole just yields zeros.
  return offset;
}

Result<std::size_t> InputFile::read_at(std::uint64_t offset, std::uint8_t* dst, std::size_t n) const {
  std::size_t got = 0;
  // pread may return less than asked: if 60 of 100 bytes arrive, the next turn asks for 40 at
  // offset + 60.
  while (got < n) {
    if (offset + got > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) break;
    ssize_t r = ::pread(fd_, dst + got, n - got, static_cast<off_t>(offset + got));
    if (r < 0) {
      // Interrupted before a byte was read, so the same request is repeated.
      if (errno == EINTR) continue;
      return err(paths::os_error_text(errno));
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return got;
}

Result<std::vector<std::uint8_t>> InputFile::read_all() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return err(paths::os_error_text(errno));
  const auto size = static_cast<std::uint64_t>(st.st_size < 0 ? 0 : st.st_size);
  if (size > std::numeric_limits<std::size_t>::max()) return err(kTooLargeForMemory);
  try {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    TOLVY_ASSIGN(std::size_t got, read_at(0, bytes.data(), bytes.size()));
    bytes.resize(got);  // the file shrank meanwhile
    return bytes;
  } catch (const std::bad_alloc&) {
    return err(kTooLargeForMemory);
  } catch (const std::length_error&) {
    return err(kTooLargeForMemory);
  }
}

Result<std::size_t> InputFile::read_all_into(std::vector<std::uint8_t>& buffer) const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return err(paths::os_error_text(errno));
  const auto size = static_cast<std::uint64_t>(st.st_size < 0 ? 0 : st.st_size);
  if (size > std::numeric_limits<std::size_t>::max()) return err(kTooLargeForMemory);
  try {
    // The buffer may stay longer than the file, with older bytes behind the new ones; only the
    // returned count tells where the content ends.
    if (buffer.size() < size) buffer.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    return err(kTooLargeForMemory);
  } catch (const std::length_error&) {
    return err(kTooLargeForMemory);
  }
  // Never past `size`: a file that grew meanwhile is read as it was measured.
  return read_at(0, buffer.data(), static_cast<std::size_t>(size));
}

Result<std::vector<std::uint8_t>> read_whole_file(const std::string& path) {
  TOLVY_ASSIGN(InputFile file, InputFile::open(path));
  return file.read_all();
}

}  // namespace tolvy::analysis
