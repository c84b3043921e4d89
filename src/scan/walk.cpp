#include "scan/walk.h"

#include <cerrno>

#include "folders/exclusions.h"
#include "paths/byte_names.h"
#include "paths/folder_reader.h"
#include "paths/trash_places.h"

namespace tolvy::scan {
namespace {

using paths::EntryType;
using paths::OpenFolder;

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

struct Walker {
  const std::vector<std::string>& excluded;
  // The home Trash as it resolves when the walk begins.
  std::optional<paths::FileIdentity> home_trash;
  WalkResult out;

  // A Trash folder is never part of the library, wherever a source holds
  // it; the walk passes it over like an excluded folder, without counting it.
  bool is_trash(const OpenFolder& dir, const std::string& name, std::optional<bool>& dir_is_root) const {
    const auto id = home_trash ? paths::entry_identity(dir.descriptor(), name) : std::nullopt;
    return paths::is_trash_child(dir.descriptor(), name, id, home_trash, dir_is_root);
  }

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

  // Walks the folder `dir`, whose path is `path`.
  void walk_dir(OpenFolder dir, const std::string& path, const std::string& text) {
    if (!dir.is_open()) {
      ++out.errors;
      return;
    }
    // The whole listing is read first so the order is the listing's even
    // while sub-folders are entered.
    bool incomplete = false;
    const std::vector<paths::FolderEntry> entries = dir.read_entries(incomplete);
    if (incomplete) ++out.errors;
    const bool ends_with_sep = !path.empty() && path.back() == '/';
    const std::string base = ends_with_sep ? path : path + "/";
    const std::string base_text = ends_with_sep ? text : text + "/";
    std::optional<bool> dir_is_root;
    for (const auto& e : entries) {
      std::string child_text = base_text + paths::stored_from_disk(e.name);
      if (pruned(child_text)) continue;
      if (e.type == EntryType::Folder) {
        if (is_trash(dir, e.name, dir_is_root)) continue;
        OpenFolder child = dir.open_child(e.name);
        // Replaced by a link or a file since the listing: not a folder to enter.
        if (!child.is_open() && (child.error() == ENOTDIR || child.error() == ELOOP)) continue;
        walk_dir(std::move(child), base + e.name, child_text);
        continue;
      }
      if (e.type != EntryType::File && e.type != EntryType::Unknown) continue;  // links and special files
      if (e.type == EntryType::File && !has_wav_extension(e.name)) continue;
      struct statx st {};
      const bool have_meta = dir.stat_entry(e.name, st);
      if (e.type == EntryType::Unknown) {
        // Some file systems leave the type to stat.
        if (!have_meta) {
          ++out.errors;
          continue;
        }
        const EntryType type = paths::entry_type_of(st);
        if (type == EntryType::Folder) {
          if (is_trash(dir, e.name, dir_is_root)) continue;
          walk_dir(dir.open_child(e.name), base + e.name, child_text);
          continue;
        }
        if (type != EntryType::File || !has_wav_extension(e.name)) continue;
      } else if (have_meta && paths::entry_type_of(st) != EntryType::File) {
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
  Walker w{excluded, paths::home_trash_folder(), {}};
  // The stored text names the folder; the system is asked with its bytes.
  const std::string area = paths::disk_from_stored(area_text);
  struct statx st {};
  if (!paths::stat_path(area, st)) {
    ++w.out.errors;
    return std::move(w.out);
  }
  // The area is pruned like every entry the walk yields; an area that cannot
  // be looked at yields no entry, only an error. Children extend the text
  // as given, so their paths fall in the area's stored range.
  const std::string& text = area_text;
  if (w.pruned(text)) return std::move(w.out);
  const EntryType type = paths::entry_type_of(st);
  if (type == EntryType::Folder) {
    OpenFolder dir = OpenFolder::open(area);
    // An area that is or lies in a Trash folder holds nothing of the library.
    if (dir.is_open() && paths::walk_to_mount_root(dir.descriptor(), w.home_trash).trash) return std::move(w.out);
    w.walk_dir(std::move(dir), area, text);
  } else if (type == EntryType::File && has_wav_extension(last_component(area))) {
    w.collect(area, text, &st);
  }
  return std::move(w.out);
}

}  // namespace tolvy::scan
