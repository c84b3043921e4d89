// Finding the freedesktop Trash folder for an entry, the way other tools
// look for it: the home Trash ($XDG_DATA_HOME/Trash, links in the user's own
// data folder path followed, as the user set it up) when it lies on the
// entry's mount; else, on a mount that is not system-internal, the topdir
// trash: $topdir/.Trash/$uid when .Trash is a sticky folder (not a link) and
// $uid a folder of ours that nobody else may write to, else $topdir/.Trash-$uid
// (ours, 0700). The topdir is the root of the entry's mount, found by a walk
// up that passes folders it may not list (paths/trash_places.h); no folder
// part-way up is ever taken for it. Never another user's folder. Once found,
// a trash is held by descriptors and nothing below it is reached through a
// link. Safe from any thread; reads and creates folders on disk.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "paths/held_path.h"
#include "paths/trash_places.h"
#include "util/result.h"

namespace tolvy::paths {

// A trash folder with its "files" and "info" open.
struct TrashDir {
  UniqueFd files;
  UniqueFd info;
  // The topdir whose entries are recorded relative to it; nullopt for the
  // home Trash, which records absolute paths.
  std::optional<std::string> top;
};

// The trash for the entry of folder `parent` that lies on device `dev`; else
// why there is none, a text to follow "Unable to find or create trash
// directory for {path}: " (the root of its mount cannot be reached, it is a
// system-internal mount, or neither trash folder at the root can be used).
Result<TrashDir> find_trash(int parent, dev_t dev);

// The home Trash when its "files" lies on the same mount as `parent`.
std::optional<TrashDir> home_trash_for(int parent);

// The topdir trash of the mount whose root is the open folder `top` (at
// `top_path`) for user `uid`, creating the folders that are missing. Does
// not judge the mount: the caller has.
std::optional<TrashDir> topdir_trash(int top, const std::string& top_path, uid_t uid);

// True when the mount at `mount_path` may hold a topdir trash: it is known
// to the mount table and GIO does not judge it system-internal (the root,
// /proc, /dev, tmpfs, overlay and the like).
bool topdir_trash_allowed(const std::string& mount_path);

}  // namespace tolvy::paths
