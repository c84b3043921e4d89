#include "shell/host/drag_uris.h"

#include <glib.h>
#include <sys/stat.h>

#include "paths/byte_names.h"

namespace tolvy::shell {

Result<std::vector<std::string>> file_drag_uris(const std::vector<std::string>& paths) {
  if (paths.empty()) return err("There is no file to drag");
  std::vector<std::string> uris;
  for (const auto& p : paths) {
    if (p.empty() || p.front() != '/') return err("Not an absolute path: " + p);
    const std::string disk = paths::disk_from_stored(p);
    // The page checked every file a moment ago; one that went since is left
    // out rather than offered to the drop target.
    struct stat st {};
    if (disk.find('\0') != std::string::npos || ::stat(disk.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // On Linux a file name is bytes: every byte outside the URI's unreserved
    // set is percent-encoded as it stands.
    GError* error = nullptr;
    char* uri = g_filename_to_uri(disk.c_str(), nullptr, &error);
    if (!uri) {
      std::string text = error ? error->message : "not a file name";
      if (error) g_error_free(error);
      return err("Cannot drag " + p + ": " + text);
    }
    uris.emplace_back(uri);
    g_free(uri);
  }
  if (uris.empty()) return err("None of the files to drag is on disk");
  return uris;
}

}  // namespace tolvy::shell
