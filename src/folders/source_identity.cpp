/*
 * Keeps a source's device and inode as one "dev:ino" text setting and parses it back, with the
 * stored path as part of the key, so a lookup must use the spelling that was recorded.
 */
#include "folders/source_identity.h"

#include <cinttypes>
#include <cstdio>

#include "db/settings.h"
#include "paths/byte_names.h"

namespace tolvy::folders {
namespace {

constexpr const char* kKeyPrefix = "source_identity:";

std::string key_of(const std::string& path) { return kKeyPrefix + path; }

}  // namespace

Status record_source_identity(db::Connection& conn, const std::string& path) {
  const auto id = paths::identity_of(paths::disk_from_stored(path));
  // Returning before the write leaves an earlier record in place while the path does not resolve.
  if (!id) return {};
  const std::string value = std::to_string(static_cast<std::uintmax_t>(id->dev)) + ":" +
                            std::to_string(static_cast<std::uintmax_t>(id->ino));
  return db::write_setting(conn, key_of(path), value);
}

std::optional<paths::FileIdentity> recorded_source_identity(db::Connection& conn, const std::string& path) {
  auto value = db::read_setting(conn, key_of(path));
  if (!value.ok() || !value.value()) return std::nullopt;
  std::uintmax_t dev = 0, ino = 0;
  char tail = 0;
  // The final %c must find nothing: "12:34" converts two items and passes, "12:34x" converts three
  // and is refused.
  if (std::sscanf(value.value()->c_str(), "%" SCNuMAX ":%" SCNuMAX "%c", &dev, &ino, &tail) != 2) return std::nullopt;
  return paths::FileIdentity{static_cast<dev_t>(dev), static_cast<ino_t>(ino)};
}

}  // namespace tolvy::folders
