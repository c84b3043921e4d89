#include "scan/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "folders/exclusions.h"
#include "paths/byte_names.h"

namespace tolvy::scan {
namespace {

constexpr unsigned kStatxMask = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME | STATX_BTIME;
constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

struct Entry {
  std::string name;
  unsigned char type = DT_UNKNOWN;
};

struct Walker {
  const std::vector<std::string>& excluded;
  WalkResult out;

  bool pruned(const std::string& text) {
    if (excluded.empty() || !folders::is_in_excluded_folder(text, excluded)) return false;
    ++out.pruned;
    return true;
  }

  void collect(std::string path, std::string text, const struct statx* st) {
    FoundFile f;
    f.path = std::move(path);
    f.path_text = std::move(text);
    if (st != nullptr) {
      f.size = st->stx_size;
      const std::int64_t sec = st->stx_mtime.tv_sec;
      std::int64_t ns = 0;
      if (sec >= 0 && !__builtin_mul_overflow(sec, kNanosPerSecond, &ns) &&
          !__builtin_add_overflow(ns, static_cast<std::int64_t>(st->stx_mtime.tv_nsec), &ns)) {
        f.mtime_ns = ns;
      }
      if ((st->stx_mask & STATX_BTIME) != 0 && st->stx_btime.tv_sec >= 0) f.created_s = st->stx_btime.tv_sec;
    }
    out.files.push_back(std::move(f));
  }

  // Walks the folder open at `fd` (taken over), whose path is `path`.
  void walk_dir(int fd, const std::string& path, const std::string& text) {
    std::unique_ptr<DIR, DirCloser> dir(fdopendir(fd));
    if (!dir) {
      close(fd);
      ++out.errors;
      return;
    }
    // Read the listing first so the order is the listing's even while
    // sub-folders are entered.
    std::vector<Entry> entries;
    for (;;) {
      errno = 0;
      const dirent* e = readdir(dir.get());
      if (e == nullptr) {
        if (errno != 0) ++out.errors;
        break;
      }
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      entries.push_back(Entry{e->d_name, e->d_type});
    }
    const int dfd = dirfd(dir.get());
    const bool ends_with_sep = !path.empty() && path.back() == '/';
    const std::string base = ends_with_sep ? path : path + "/";
    const std::string base_text = ends_with_sep ? text : text + "/";
    for (auto& e : entries) {
      std::string child_text = base_text + paths::stored_from_disk(e.name);
      if (pruned(child_text)) continue;
      unsigned char type = e.type;
      if (type == DT_DIR) {
        const int child = openat(dfd, e.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0) {
          // Replaced by a link or a file since the listing: not a folder to enter.
          if (errno != ENOTDIR && errno != ELOOP) ++out.errors;
          continue;
        }
        walk_dir(child, base + e.name, child_text);
        continue;
      }
      if (type != DT_REG && type != DT_UNKNOWN) continue;  // links and special files
      if (type == DT_REG && !has_wav_extension(e.name)) continue;
      struct statx st {};
      const bool have_meta = statx(dfd, e.name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kStatxMask, &st) == 0;
      if (type == DT_UNKNOWN) {
        // Some file systems leave the type to stat.
        if (!have_meta) {
          ++out.errors;
          continue;
        }
        if (S_ISDIR(st.stx_mode)) {
          const int child = openat(dfd, e.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
          if (child < 0) {
            ++out.errors;
            continue;
          }
          walk_dir(child, base + e.name, child_text);
          continue;
        }
        if (!S_ISREG(st.stx_mode) || !has_wav_extension(e.name)) continue;
      } else if (have_meta && !S_ISREG(st.stx_mode)) {
        continue;  // changed since the listing
      }
      collect(base + e.name, std::move(child_text), have_meta ? &st : nullptr);
    }
  }
};

std::string_view last_component(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool has_wav_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view ext = name.substr(dot + 1);
  if (ext.size() != 3) return false;
  static constexpr char kWav[] = "wav";
  for (std::size_t i = 0; i < 3; ++i) {
    char c = ext[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kWav[i]) return false;
  }
  return true;
}

WalkResult walk_area(const std::string& area_text, const std::vector<std::string>& excluded) {
  Walker w{excluded, {}};
  // The stored text names the folder; the system is asked with its bytes.
  const std::string area = paths::disk_from_stored(area_text);
  // A NUL byte would silently shorten the path handed to the system.
  struct statx st {};
  if (area.empty() || area.find('\0') != std::string::npos ||
      statx(AT_FDCWD, area.c_str(), AT_NO_AUTOMOUNT, kStatxMask, &st) != 0) {
    ++w.out.errors;
    return std::move(w.out);
  }
  // The area is pruned like every entry the walk yields; an area that cannot
  // be looked at yields no entry, only an error. Children extend the text
  // as given, so their paths fall in the area's stored range.
  const std::string& text = area_text;
  if (w.pruned(text)) return std::move(w.out);
  if (S_ISDIR(st.stx_mode)) {
    const int fd = open(area.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      ++w.out.errors;
      return std::move(w.out);
    }
    w.walk_dir(fd, area, text);
  } else if (S_ISREG(st.stx_mode) && has_wav_extension(last_component(area))) {
    w.collect(area, text, &st);
  }
  return std::move(w.out);
}

}  // namespace tolvy::scan
