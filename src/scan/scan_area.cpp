/*
 * Turns a source folder id, with or without a sub-folder path, into the area a scan walks. The
 * whole-source route only reads the stored path, while the sub-folder route also checks both
 * folders on disk. Resolved paths serve for the containment test alone; the returned area keeps
 * the text it was given.
 */
#include "scan/scan_area.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "folders/registry.h"
#include "paths/absolute.h"
#include "paths/byte_names.h"
#include "paths/canonical.h"
#include "paths/os_error.h"

namespace tolvy::scan {
namespace {

constexpr const char* kSourceLabel = "source folder";
constexpr const char* kScanLabel = "scan folder";

}  // namespace

Result<std::string> check_is_folder(const std::string& path, const std::string& label) {
  auto resolved = paths::canonical_path(paths::disk_from_stored(path));
  if (!resolved.ok()) return err("Could not check the " + label + " '" + path + "': " + resolved.error(), ErrorCode::Io);
  struct stat st {};
  if (stat(resolved->c_str(), &st) != 0)
    return err("Could not check the " + label + " '" + path + "': " + paths::os_error_text(errno), ErrorCode::Io);
  if (!S_ISDIR(st.st_mode)) return err("The " + label + " '" + path + "' is not a folder", ErrorCode::Invalid);
  // Goes back to the stored form, so two results can be compared with each other as text.
  return paths::stored_from_disk(*resolved);
}

Result<ScanArea> source_area(db::Connection& conn, std::int64_t folder_id) {
  TOLVY_ASSIGN(std::string root, folders::folder_path(conn, folder_id));
  return ScanArea{folder_id, root, root};
}

Result<ScanArea> rescan_area(db::Connection& conn, std::int64_t folder_id, const std::string& path) {
  auto stored = folders::folder_path(conn, folder_id);
  if (!stored.ok()) {
    if (stored.code() == ErrorCode::NotFound)
      return err("Source folder with id " + std::to_string(folder_id) + " was not found", ErrorCode::NotFound);
    return err(stored.error());
  }
  std::string root = std::move(stored).value();
  // Tests each piece between slashes as a whole, so "/m/.." is refused but "/m/a..b" passes. The
  // `<=` lets the last piece, even an empty one, be visited before i moves past the end.
  for (std::size_t i = 0; i <= path.size();) {
    const std::size_t j = std::min(path.find('/', i), path.size());
    if (path.compare(i, j - i, "..") == 0) return err("The scan folder '" + path + "' must not contain '..'", ErrorCode::Invalid);
    i = j + 1;
  }
  // An empty one is met by the folder check below.
  if (!path.empty()) TOLVY_TRY(paths::check_absolute_path(path));
  TOLVY_ASSIGN(const std::string source, check_is_folder(root, kSourceLabel));
  TOLVY_ASSIGN(const std::string scan, check_is_folder(path, kScanLabel));
  // Both sides have their links followed, so a link inside the source that leads out of it is
  // refused.
  if (!paths::lies_within(scan, source))
    return err("The scan folder '" + path + "' is outside the source folder '" + root + "'", ErrorCode::Invalid);
  return ScanArea{folder_id, std::move(root), path};
}

}  // namespace tolvy::scan
