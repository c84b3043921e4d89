// The tag table behind the tag commands: the tags in use, linking tags to
// present files, unlinking one tag, and dropping a tag no file carries. Uses
// the caller's connection: call it while holding the AppDb lock (and inside
// the caller's transaction, where it has one, for delete_tag_if_orphaned).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/sqlite.h"
#include "records/catalogue.h"
#include "util/result.h"

namespace tolvy::catalogue {

// Tags carried by at least one file, most used first, then by name.
Result<std::vector<TagCount>> list_tags(db::Connection& conn);

// Accepts and normalises the names (refusing the first invalid one, then an
// empty list of names, then an empty list of files), creates the tags that
// are new and links each to every present file, in one transaction. One
// TagCount per distinct accepted name, in the order given, with the tag's
// number of files afterwards; nothing at all when no file is present.
Result<std::vector<TagCount>> add_tags_to_files(db::Connection& conn, const std::vector<std::int64_t>& ids,
                                                const std::vector<std::string>& names);

// Unlinks the tag from the present files among `ids` and drops it once no
// file carries it, in one transaction.
Status remove_tag_from_files(db::Connection& conn, const std::vector<std::int64_t>& ids, std::int64_t tag_id);

// Deletes the tag when no file carries it any more; the number of tags
// deleted (0 or 1), or the database's text.
Result<int> delete_tag_if_orphaned(db::Connection& conn, std::int64_t tag_id);

}  // namespace tolvy::catalogue
