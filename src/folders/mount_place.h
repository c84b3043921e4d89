// Where a folder lies inside its file system, whatever mount shows it: the
// device and the path from the file system's own root, read from the mount
// table. A bind mount of /data/Samples/Drums at /mnt/drums is the same place
// as /data/Samples/Drums, so a folder is judged inside a source by where it
// lies, not by how it is spelled. Safe from any thread; reads /proc.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace tolvy::folders {

struct MountPlace {
  dev_t dev = 0;
  std::string path;  // from the file system's root, "/" for the root itself
  bool operator==(const MountPlace&) const = default;
};

// The place of the canonical path `canonical` (no links, no "." or "..") on
// device `dev`, by the mount table `mountinfo` (the text of
// /proc/self/mountinfo): the last mount whose mount point holds the path
// supplies its root. nullopt when no mount holds it.
std::optional<MountPlace> mount_place(std::string_view canonical, dev_t dev, std::string_view mountinfo);

// The same by this process's mount table and a stat of the path.
std::optional<MountPlace> mount_place(const std::string& canonical);

// True when `inner` lies strictly below `outer` on the same device; `below`
// then receives the rest of the path ("/..." form).
bool place_inside(const MountPlace& inner, const MountPlace& outer, std::string* below = nullptr);

}  // namespace tolvy::folders
