// Removing chosen copies: the checked copies go through the shared file
// deleter, after their markup (tags, favourite, comment, category) has
// optionally been carried to the copies that stay, wherever those have room
// for it. Uses the caller's connection: call it while holding the AppDb lock
// and with no transaction open. Blocks on the disk and the Trash.
#pragma once

#include <vector>

#include "app/platform.h"
#include "db/sqlite.h"
#include "records/deletion.h"
#include "util/result.h"

namespace tolvy::catalogue {

// Deletes each group's deleteIds as delete_file_rows does; refuses the mode
// permanent. With `transfer_markup` the markup moves first, in one
// transaction: all of it or none. To the Trash, a group goes only while one
// of its survivors is a kept copy: the same sample, and on disk the very
// file its row describes (a regular file, not a link, of the stored size and
// modification time); that file is checked again before each copy leaves,
// and once it has changed the copies left fail with a text naming it.
Result<DeleteSummary> delete_duplicates(db::Connection& conn, const std::vector<DuplicateDeleteGroup>& groups,
                                        DeleteMode mode, bool transfer_markup, Platform& platform);

}  // namespace tolvy::catalogue
