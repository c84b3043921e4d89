// Where freedesktop Trash folders lie, so that what lies in one is never
// taken for a library file nor trashed a second time: the home Trash as the
// user set it up ($XDG_DATA_HOME/Trash, links followed) and, directly at the
// root of a mount, ".Trash" and ".Trash-" followed by a user id. The root of
// a mount is found the way other tools find it, by a change of mount while
// walking up through "..", each folder opened with O_PATH: a folder that may
// be passed but not listed is passed, never read. Reads the disk only and
// creates nothing; safe from any thread.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "paths/held_path.h"

namespace tolvy::paths {

// The user's data folder: $XDG_DATA_HOME when it is absolute, else
// $HOME/.local/share; empty when neither is set.
std::string data_home();

// The home Trash folder as it resolves now, links followed; nullopt when
// there is none (yet).
std::optional<FileIdentity> home_trash_folder();

// ".Trash", or ".Trash-" followed by decimal digits: the names a trash has at
// the root of a mount.
bool is_topdir_trash_name(std::string_view name);

// True when the open folders `a` and `b` lie on one mount: one device and,
// where the kernel tells it, one mount id.
bool same_mount(int a, int b);

// True when the open folder `dir` is the root of its mount (its ".." is on
// another mount, or is itself); nullopt when ".." cannot be opened.
std::optional<bool> is_mount_root(int dir);

// True when the sub-folder `name` of the open folder `dir`, whose identity
// is `child`, is a Trash folder: `home`, or a topdir trash name while `dir`
// is the root of its mount. `dir_is_root` keeps that answer for the next
// sub-folder of the same folder (a root that cannot be told counts as none).
bool is_trash_child(int dir, std::string_view name, const std::optional<FileIdentity>& child,
                    const std::optional<FileIdentity>& home, std::optional<bool>& dir_is_root);

// The walk from an open folder up to the root of its mount.
struct MountWalk {
  UniqueFd root;                  // the root, opened with O_PATH; invalid when the walk failed
  int error = 0;                  // the errno of the opening that failed the walk
  std::optional<std::string> trash;  // the Trash folder the start is or lies in, by its path now
};

// Walks up from the open folder `dir` (any descriptor of a folder, O_PATH
// included) to the root of its mount, noting a Trash folder on the way:
// `home` (home_trash_folder) or a topdir trash name directly at the root.
MountWalk walk_to_mount_root(int dir, const std::optional<FileIdentity>& home);

// The path a descriptor names now.
std::optional<std::string> path_of_fd(int fd);

// The Trash folder that the entry `name` of the open folder `parent` is or
// lies in; nullopt when it lies in none or its place cannot be told.
std::optional<std::string> trash_holding(int parent, const std::string& name, const std::optional<FileIdentity>& home);

// The same for the disk path `path` (absolute; its folders resolved as the
// system resolves them, links followed).
std::optional<std::string> trash_holding_path(const std::string& path, const std::optional<FileIdentity>& home);

}  // namespace tolvy::paths
