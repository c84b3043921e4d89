// The batch writes of the tempo jobs. A job collects (id, tempo) pairs while
// it decodes without the database lock and writes them in one transaction per
// batch; the write statements carry conditions that leave alone any row the
// user or another pass changed meanwhile. `run_batch_write` takes the AppDb
// lock itself; the write functions run on a connection the caller holds.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "app/state.h"
#include "db/sqlite.h"
#include "util/result.h"

namespace tolvy::jobs {

// One tempo waiting to be written.
struct BpmEntry {
  std::int64_t id = 0;
  double bpm = 0;
};

using BpmBatch = std::vector<BpmEntry>;

// A write function: the number of rows changed, or the error text.
using BatchWriter = Result<std::uint64_t> (*)(db::Connection& conn, std::span<const BpmEntry> entries);

// Writes audio tempos, only where a row still has no tempo; the batch is
// written whole or not at all. Returns the rows changed.
Result<std::uint64_t> write_audio_bpm_batch(db::Connection& conn, std::span<const BpmEntry> entries);

// Writes ACID tempos, only where a row has no tempo or one from the audio;
// whole or not at all. Returns the rows changed.
Result<std::uint64_t> write_acid_bpm_batch(db::Connection& conn, std::span<const BpmEntry> entries);

// Locks `db` and runs `write` over the batch; returns the rows changed, 0 on
// any failure (reported on stderr under `label`). Never fails; always leaves
// the batch empty. An empty batch returns 0 without taking the lock.
std::uint64_t run_batch_write(AppDb& db, BpmBatch& batch, std::string_view label, BatchWriter write);

}  // namespace tolvy::jobs
