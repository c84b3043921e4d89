// The scan's batch writer: stores up to 50 analysed files in one transaction
// with an upsert on the path that refreshes technical facts but keeps what the
// user or an earlier decision set (a manual tempo, a category other than
// none, the first-seen time, favourites, comments, tags), then reads the rows
// back and sends them with "scan-progress". Runs on the scan thread; takes the
// AppDb lock itself for the write and again for the read-back, never while
// the event is sent.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/platform.h"
#include "app/state.h"
#include "db/sqlite.h"
#include "records/file.h"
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

// Where a writer's wall went, summed over its batches, in seconds: the
// upserts, the commit (the log's sync included), the read-back and the
// event (JSON and send). Filled only when a writer is given one.
struct WriterTimes {
  double upsert = 0;
  double commit = 0;
  double read_back = 0;
  double event = 0;
  double total() const { return upsert + commit + read_back + event; }
};

// The writer of one scan. It keeps the upsert and the read-backs prepared
// from its first batch to its last (a scan writes hundreds of batches, and
// preparing their long texts each time cost as much as reading the rows
// back). The statements are used and finalised only under the AppDb lock;
// `db` must outlive the writer.
class ScanBatchWriter {
 public:
  ScanBatchWriter(Platform& platform, AppDb& db, WriterTimes* times = nullptr)
      : platform_(platform), db_(db), times_(times) {}
  ScanBatchWriter(const ScanBatchWriter&) = delete;
  ScanBatchWriter& operator=(const ScanBatchWriter&) = delete;
  ~ScanBatchWriter();

  // Writes `batch` (when not empty), reads its rows back and sends one
  // "scan-progress" {scanned, total, files}; empties the batch. A record that
  // fails is reported on stderr and skipped. Fails on a poisoned lock, a
  // failed BEGIN or COMMIT, or a failure that ended the transaction early,
  // and then sends no event: nothing of the batch is committed.
  Status flush(std::vector<ScannedFile>& batch, std::uint64_t scanned, std::uint64_t total);

 private:
  Status write(const std::vector<ScannedFile>& batch);
  std::vector<FileDto> read_back(db::Connection& conn, const std::vector<std::string>& paths);

  Platform& platform_;
  AppDb& db_;
  WriterTimes* times_;
  std::optional<db::Statement> upsert_;
  // The read-back of n paths at index n - 1: its text has n placeholders.
  std::array<std::optional<db::Statement>, kScanBatchSize> read_backs_;
};

// One batch through a writer of its own.
Status flush_batch(Platform& platform, AppDb& db, std::vector<ScannedFile>& batch, std::uint64_t scanned,
                   std::uint64_t total);

}  // namespace tolvy::scan
