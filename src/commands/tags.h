// The catalogue's tag commands: listing the tags in use, adding tags to files
// and removing one tag from files. Each runs on the calling thread and takes
// the AppDb lock itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/state.h"
#include "records/catalogue.h"
#include "util/result.h"

namespace tolvy::commands {

// Tags carried by at least one file, most used first, then by name.
Result<std::vector<TagCount>> get_tags(AppDb& db);
// One TagCount per distinct accepted name; refuses invalid names and empty lists.
Result<std::vector<TagCount>> add_tags_to_files(const std::vector<std::int64_t>& ids,
                                                const std::vector<std::string>& names, AppDb& db);
Status remove_tag_from_files(const std::vector<std::int64_t>& ids, std::int64_t tag_id, AppDb& db);

}  // namespace tolvy::commands
