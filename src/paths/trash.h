// The freedesktop Trash, reached relative to a folder descriptor: the entry
// is moved with renameat from its parent's descriptor, so a folder on its way
// swapped for a link meanwhile cannot redirect the move, and the entry that
// arrives is checked to be the one the caller checked. Where the trash
// folder is found: paths/trash_dirs.h. Never deletes instead, never copies
// across devices. What it writes lists and restores with `gio trash` and
// trash-cli. Safe from any thread.
#pragma once

#include <ctime>
#include <optional>
#include <string>

#include "paths/held_path.h"
#include "paths/trash_dirs.h"
#include "util/result.h"

namespace tolvy::paths {

// Moves the entry `name` of the folder `parent` to the Trash, recording
// `original` (its absolute path) in the .trashinfo file. `expected` is the
// entry as the caller checked it (device and inode, links not followed);
// without it, the entry as it is when the call begins. An entry that is not
// that object, before or after the move, is not trashed: it stays (or goes
// back) under its name and the call fails with "Unable to trash file
// {original}: {kEntryChanged}". An entry that is or lies in a Trash folder
// is refused with "Unable to trash file {original}: it already lies in the
// trash folder {folder}". Other errors read "Unable to find or create trash
// directory for {original}: {why}" (find_trash) or "Unable to trash file
// {original}: {system error}".
Status trash_entry_at(int parent, const std::string& name, const std::string& original,
                      std::optional<FileIdentity> expected = std::nullopt);

// The same into the trash folder `trash`, already found.
Status trash_entry_into(TrashDir& trash, int parent, const std::string& name, const std::string& original,
                        const FileIdentity& expected);

// The name in the trash for try `n` (1, 2, ...) of the entry `name`: the
// name itself, then "stem.n.ext"; past `numbered` tries "stem.{unique}.ext".
// Shortened, never splitting a UTF-8 sequence, so that the name with
// ".trashinfo" fits a file name.
std::string trash_name(const std::string& name, int n, int numbered);

// Removes the .trashinfo files of `info` whose entry in `files` has been
// missing for over a minute at `now` (judged by the .trashinfo's
// modification time): what a move interrupted between writing the info and moving the
// entry leaves. A younger one may be another program's move in flight and
// stays. Returns how many went.
int remove_interrupted_infos(int info, int files, std::time_t now);

}  // namespace tolvy::paths
