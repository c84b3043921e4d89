// Deletions: how one is carried out, what it answers, and one group of a
// duplicate deletion request. Plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolvy {

enum class DeleteMode {
  LibraryOnly,  // rows only; nothing on disk is touched
  Trash,        // to the Trash
  Permanent,    // from disk
};

struct DeleteSummary {
  std::int64_t deleted = 0;
  std::int64_t missing = 0;
  std::int64_t failed = 0;
  std::optional<std::string> error;
};

// One group of a duplicate deletion request.
struct DuplicateDeleteGroup {
  std::vector<std::int64_t> delete_ids;
  std::vector<std::int64_t> survivor_ids;

  bool operator==(const DuplicateDeleteGroup&) const = default;
};

}  // namespace tolvy
