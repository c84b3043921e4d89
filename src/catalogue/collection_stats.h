// The make-up of the present files for the statistics popover: labelled
// counts by duration range, bit depth, channel layout, sample rate, size range
// and category, each list in display order. The labels are what the page
// maps back to filters, byte for byte. The caller holds the library lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/sqlite.h"
#include "records/catalogue.h"
#include "util/result.h"

namespace tolvy::catalogue {

// "24-bit" for 24, "Unknown" for none.
std::string bit_depth_label(const std::optional<std::int64_t>& bits);
// "Mono", "Stereo", "6 ch", "Unknown".
std::string channels_label(const std::optional<std::int64_t>& channels);
// Display order: 32-, 24-, 16-, 8-bit, any other depth, then "Unknown".
bool bit_depth_rank_less(const StatItem& a, const StatItem& b);
// Display order: "Stereo", "Mono", any other layout, then "Unknown".
bool channel_rank_less(const StatItem& a, const StatItem& b);

// The six distributions of one state of the table; the database's text and
// nothing partial on failure.
Result<CollectionStats> query_collection_stats(db::Connection& conn);
// The same from one statement per distribution: the exact form, which the
// one-pass reading above falls back to when a stored value would fail it.
Result<CollectionStats> query_collection_stats_by_statements(db::Connection& conn);

}  // namespace tolvy::catalogue
