#include "commands/mini_peaks.h"

#include "catalogue/mini_peaks.h"

namespace tolvy::commands {

Result<MiniPeaks> get_mini_peaks(const std::vector<std::int64_t>& ids, AppDb& db) {
  // An empty list answers at once, without waiting for the lock.
  if (ids.empty()) return MiniPeaks{};
  TOLVY_ASSIGN(auto guard, db.lock());
  return catalogue::read_mini_peaks(guard.conn(), ids);
}

}  // namespace tolvy::commands
