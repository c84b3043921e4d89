#include "paths/trash.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <utility>

#include "paths/os_error.h"
#include "paths/trash_places.h"

namespace tolvy::paths {
namespace {

// Numbered names tried in one trash ("a.wav", "a.2.wav", ...) before the
// unique ones; sample kits reuse a name far more often than this.
constexpr int kNumberedNames = 1000;
constexpr int kUniqueNames = 64;
constexpr std::size_t kNameMax = 255;
constexpr const char* kInfoSuffix = ".trashinfo";
constexpr std::size_t kInfoSuffixSize = 10;
// A .trashinfo younger than this without its entry may be a move in flight.
constexpr std::time_t kInterruptedAfter = 60;

Error no_trash(const std::string& original, const std::string& why) {
  return err("Unable to find or create trash directory for " + original + ": " + why);
}

Error trash_failed(const std::string& original, const std::string& why) {
  return err("Unable to trash file " + original + ": " + why);
}

Error trash_failed(const std::string& original, int errnum) { return trash_failed(original, os_error_text(errnum)); }

Error changed_on_disk(const std::string& original) { return trash_failed(original, kEntryChanged); }

bool keeps_in_uri(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-': case '_': case '.': case '~': case '/': case '!': case '$': case '&': case '\'':
    case '(': case ')': case '*': case '+': case ',': case ':': case '=': case '@':
      return true;
    default:
      return false;
  }
}

std::string uri_escape(const std::string& s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (keeps_in_uri(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::string now_local() {
  const std::time_t t = std::time(nullptr);
  std::tm tm {};
  ::localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  return buf;
}

// 16 hex digits from the kernel's random source, the clock when it fails.
std::string unique_tag() {
  std::uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, 0) != static_cast<ssize_t>(sizeof bits)) {
    struct timespec ts {};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    bits = (static_cast<std::uint64_t>(ts.tv_sec) << 30) ^ static_cast<std::uint64_t>(ts.tv_nsec) ^
           (static_cast<std::uint64_t>(::getpid()) << 48);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(16, '0');
  for (int i = 15; i >= 0; --i, bits >>= 4) out[static_cast<std::size_t>(i)] = kHex[bits & 15];
  return out;
}

// `s` cut to at most `size` bytes, never inside a UTF-8 sequence.
std::string cut_utf8(const std::string& s, std::size_t size) {
  if (s.size() <= size) return s;
  while (size > 0 && (static_cast<unsigned char>(s[size]) & 0xC0) == 0x80) --size;
  return s.substr(0, size);
}

bool write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

int rename_no_replace(int from_dir, const std::string& from, int to_dir, const std::string& to) {
  return static_cast<int>(::syscall(SYS_renameat2, from_dir, from.c_str(), to_dir, to.c_str(), RENAME_NOREPLACE));
}

std::optional<FileIdentity> identity_at(int dir, const std::string& name) {
  struct stat st {};
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return FileIdentity{st.st_dev, st.st_ino};
}

// Sweeps a trash for interrupted moves at its first use in this process and
// then at most once a minute, so a trash of many entries is not listed on
// every file of a large deletion.
void sweep_when_due(const TrashDir& trash) {
  static std::mutex mutex;
  static std::map<std::pair<dev_t, ino_t>, std::time_t> last_sweep;
  struct stat st {};
  if (::fstat(trash.info.get(), &st) != 0) return;
  const std::time_t now = std::time(nullptr);
  {
    std::lock_guard<std::mutex> lock(mutex);
    auto [it, first] = last_sweep.try_emplace({st.st_dev, st.st_ino}, now);
    if (!first && now - it->second < kInterruptedAfter) return;
    it->second = now;
  }
  remove_interrupted_infos(trash.info.get(), trash.files.get(), now);
}

}  // namespace

std::string trash_name(const std::string& name, int n, int numbered) {
  std::string stem = name;
  std::string ext;
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot != 0 && name.size() - dot < kNameMax / 2) {
    stem = name.substr(0, dot);
    ext = name.substr(dot);
  }
  std::string tag;
  if (n > numbered) {
    tag = "." + unique_tag();
  } else if (n > 1) {
    tag = "." + std::to_string(n);
  }
  const std::size_t room = kNameMax - kInfoSuffixSize - tag.size() - ext.size();
  return cut_utf8(stem, room) + tag + ext;
}

int remove_interrupted_infos(int info, int files, std::time_t now) {
  const int fd = ::openat(info, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return 0;
  }
  int removed = 0;
  while (const dirent* e = ::readdir(dir)) {
    const std::string info_name = e->d_name;
    if (info_name.size() <= kInfoSuffixSize || !info_name.ends_with(kInfoSuffix)) continue;
    const std::string entry = info_name.substr(0, info_name.size() - kInfoSuffixSize);
    struct stat st {};
    if (::fstatat(files, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) continue;
    if (::fstatat(info, info_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (now - st.st_mtime <= kInterruptedAfter) continue;
    // Looked at once more right before it goes: a move that finished since
    // keeps its info.
    if (::fstatat(files, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) continue;
    if (::unlinkat(info, info_name.c_str(), 0) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}

Status trash_entry_into(TrashDir& trash, int parent, const std::string& name, const std::string& original,
                        const FileIdentity& expected) {
  const auto now_there = identity_at(parent, name);
  if (!now_there) return trash_failed(original, errno);
  if (!(*now_there == expected)) return changed_on_disk(original);

  std::string recorded = original;
  if (trash.top) {
    // Below a topdir the trash records paths relative to it.
    std::string top = *trash.top;
    if (!top.empty() && top.back() != '/') top.push_back('/');
    if (top != "/" && original.starts_with(top)) recorded = original.substr(top.size());
  }
  const std::string info_text =
      "[Trash Info]\nPath=" + uri_escape(recorded) + "\nDeletionDate=" + now_local() + "\n";

  for (int n = 1; n <= kNumberedNames + kUniqueNames; ++n) {
    const std::string chosen = trash_name(name, n, kNumberedNames);
    const std::string info_name = chosen + kInfoSuffix;
    // The info file claims the name: O_EXCL makes two trashings never share it.
    UniqueFd info(::openat(trash.info.get(), info_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                           0600));
    if (!info.valid()) {
      if (errno == EEXIST) continue;
      return trash_failed(original, errno);
    }
    if (!write_all(info.get(), info_text) || ::fsync(info.get()) != 0) {
      const int e = errno ? errno : EIO;
      ::unlinkat(trash.info.get(), info_name.c_str(), 0);
      return trash_failed(original, e);
    }
    info = UniqueFd();
    if (rename_no_replace(parent, name, trash.files.get(), chosen) != 0) {
      const int e = errno;
      ::unlinkat(trash.info.get(), info_name.c_str(), 0);
      if (e == EEXIST) continue;  // a stray entry without its info holds the name
      // EXDEV: another device; never copy, never delete instead.
      return trash_failed(original, e);
    }
    // What arrived must be what the caller checked: something swapped in
    // between the check and the move goes back where it was.
    if (identity_at(trash.files.get(), chosen) == std::optional<FileIdentity>(expected)) return {};
    if (rename_no_replace(trash.files.get(), chosen, parent, name) == 0) {
      ::unlinkat(trash.info.get(), info_name.c_str(), 0);
      return changed_on_disk(original);
    }
    // Its name was taken meanwhile: it stays in the Trash with its info, so
    // it can be restored from there.
    return trash_failed(original, std::string(kEntryChanged) + "; what took its place is in the Trash as " + chosen);
  }
  return trash_failed(original, EEXIST);
}

Status trash_entry_at(int parent, const std::string& name, const std::string& original,
                      std::optional<FileIdentity> expected) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
    return trash_failed(original, EINVAL);
  const auto now_there = identity_at(parent, name);
  if (!now_there) return trash_failed(original, errno);
  if (!expected) expected = now_there;
  if (!(*now_there == *expected)) return changed_on_disk(original);
  // Trashed again, it would get a second record pointing into the Trash,
  // and the first one, the only record of where it came from, could go.
  if (const auto holder = trash_holding(parent, name, home_trash_folder()))
    return trash_failed(original, "it already lies in the trash folder " + *holder);

  Result<TrashDir> trash = find_trash(parent, now_there->dev);
  if (!trash.ok()) return no_trash(original, trash.error());
  sweep_when_due(*trash);
  return trash_entry_into(*trash, parent, name, original, *expected);
}

}  // namespace tolvy::paths
