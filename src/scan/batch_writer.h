// The scan's batch writer: stores up to 50 analysed files in one transaction
// with an upsert on the path that refreshes technical facts but keeps what the
// user or an earlier decision set (a manual tempo, a category other than
// none, the first-seen time, favourites, comments, tags), then reads the rows
// back and sends them with "scan-progress". Runs on the scan thread; takes the
// AppDb lock itself for the write and again for the read-back, never while
// the event is sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/platform.h"
#include "app/state.h"
#include "scan/scanned_file.h"
#include "util/result.h"

namespace tolvy::scan {

// Files per batch point; a batch never holds more.
inline constexpr std::size_t kScanBatchSize = 50;
inline constexpr const char* kScanProgressEvent = "scan-progress";

// "'pad', 'strings', 'brass', 'fx'": categories whose tempo an audio
// estimate never replaces.
std::string tempo_exempt_category_list();

// The upsert of one ScannedFile, parameters ?1 .. ?18.
const std::string& batch_upsert_sql();

// Writes `batch` (when not empty), reads its rows back and sends one
// "scan-progress" {scanned, total, files}; empties the batch. A record that
// fails is reported on stderr and skipped. Fails on a poisoned lock, a failed
// BEGIN or COMMIT, or a failure that ended the transaction early, and then
// sends no event: nothing of the batch is committed.
Status flush_batch(Platform& platform, AppDb& db, std::vector<ScannedFile>& batch, std::uint64_t scanned,
                   std::uint64_t total);

}  // namespace tolvy::scan
