/*
 * Counts the present files in six ways and turns the counts into labelled lists in display order.
 * query_collection_stats first tries a single walk over the rows that tallies everything in
 * memory. If a row holds a value the walk does not take, the tallies are dropped and each
 * distribution is asked from the database by its own statement. Both routes share the helpers for
 * labels, ranks and sorting, but range bounds and the rule for empty categories exist once in SQL
 * and once in C++, so a change to either has to be made in both places.
 */
#include "catalogue/collection_stats.h"

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "catalogue/brackets.h"

namespace tolvy::catalogue {
namespace {


// U+2013 EN DASH and U+2265 GREATER-THAN OR EQUAL TO.
constexpr std::array<std::string_view, kDurationBrackets> kDurationLabels = {"< 1 s", "1\u20133 s", "3\u201310 s",
                                                                             "10\u201330 s", "\u2265 30 s"};
// Matched to the size brackets by position. KB and MB count in steps of 1024: the bound behind 100
// KB is 102400 bytes.
constexpr std::array<std::string_view, kSizeBrackets> kSizeLabels = {"< 100 KB", "100 KB\u20131 MB", "1\u201310 MB",
                                                                     "\u2265 10 MB"};
// rank_of recognises this exact text to put the entry last, so the label functions have to return
// it unchanged.
constexpr std::string_view kUnknown = "Unknown";
constexpr std::string_view kOtherRates = "< 44.1 kHz + Other";
// Must equal the 'none' literal in kCategorySql. A file whose category is literally "none" is
// counted together with those that have no category, on both routes.
constexpr std::string_view kNoCategory = "none";

struct RateBucket {
  std::int64_t rate;
  std::string_view label;
};
// The order here is the display order, since sample_rate_items emits the buckets as listed and
// does not sort them.
constexpr std::array<RateBucket, 4> kSampleRateBuckets = {{
    {192000, "192 kHz"},
    {96000, "96 kHz"},
    {48000, "48 kHz"},
    {44100, "44.1 kHz"},
}};

// Labels with a rank of their own; every other label ranks between them and
// "Unknown".
constexpr std::array<std::string_view, 4> kBitDepthRanks = {"32-bit", "24-bit", "16-bit", "8-bit"};
constexpr std::array<std::string_view, 2> kChannelRanks = {"Stereo", "Mono"};

// Position in the list, then N for a label not listed, then N + 1 for "Unknown". With the four bit
// depths, "24-bit" ranks 1, "12-bit" ranks 4 and "Unknown" ranks 5.
template <std::size_t N>
int rank_of(std::string_view label, const std::array<std::string_view, N>& ranked) {
  for (std::size_t i = 0; i < N; ++i) {
    if (label == ranked[i]) return static_cast<int>(i);
  }
  return label == kUnknown ? static_cast<int>(N) + 1 : static_cast<int>(N);
}

// The limits repeat kDurationBounds and must change with them, or the two routes would disagree. A
// NULL duration meets no condition and is counted in no range, so the five counts can add up to
// less than the number of files. COALESCE is there because SUM over no rows is NULL.
constexpr const char* kDurationSql =
    "SELECT COALESCE(SUM(CASE WHEN duration < 1.0 THEN 1 ELSE 0 END), 0), "
    "COALESCE(SUM(CASE WHEN duration >= 1.0 AND duration < 3.0 THEN 1 ELSE 0 END), 0), "
    "COALESCE(SUM(CASE WHEN duration >= 3.0 AND duration < 10.0 THEN 1 ELSE 0 END), 0), "
    "COALESCE(SUM(CASE WHEN duration >= 10.0 AND duration < 30.0 THEN 1 ELSE 0 END), 0), "
    "COALESCE(SUM(CASE WHEN duration >= 30.0 THEN 1 ELSE 0 END), 0) FROM files WHERE is_missing = 0";
constexpr const char* kSizeSql =
    "SELECT COALESCE(SUM(CASE WHEN file_size < 102400 THEN 1 ELSE 0 END), 0), "
    "COALESCE(SUM(CASE WHEN file_size >= 102400 AND file_size < 1048576 THEN 1 ELSE 0 END), 0), "
    "COALESCE(SUM(CASE WHEN file_size >= 1048576 AND file_size < 10485760 THEN 1 ELSE 0 END), 0), "
    "COALESCE(SUM(CASE WHEN file_size >= 10485760 THEN 1 ELSE 0 END), 0) FROM files WHERE is_missing = 0";
constexpr const char* kBitDepthSql =
    "SELECT bit_depth, COUNT(*) as cnt FROM files WHERE is_missing = 0 GROUP BY bit_depth";
constexpr const char* kChannelsSql =
    "SELECT channels, COUNT(*) as cnt FROM files WHERE is_missing = 0 GROUP BY channels";
constexpr const char* kSampleRateSql =
    "SELECT sample_rate, COUNT(*) as cnt FROM files WHERE is_missing = 0 GROUP BY sample_rate";
// The column order is the one PassColumn numbers; reordering either alone would tally the wrong
// column.
constexpr const char* kOnePassSql =
    "SELECT duration, bit_depth, channels, sample_rate, file_size, category FROM files WHERE is_missing = 0";
constexpr const char* kCategorySql =
    "SELECT CASE WHEN category IS NULL OR category = '' THEN 'none' ELSE category END AS c, COUNT(*) "
    "FROM files WHERE is_missing = 0 GROUP BY c";

using GroupedCounts = std::vector<std::pair<std::optional<std::int64_t>, std::int64_t>>;

// The sort has to be stable because unlisted values share one rank and keep the order of the rows:
// 12 before 20 when the rows come in ascending order.
template <class Label, class Less>
std::vector<StatItem> ranked_items(const GroupedCounts& rows, Label label, Less less) {
  std::vector<StatItem> items;
  for (const auto& [value, count] : rows) items.push_back(StatItem{label(value), count});
  std::stable_sort(items.begin(), items.end(), less);
  return items;
}

// Rates are matched exactly, and a bucket without files is left out. Whatever matches no bucket,
// NULL included, goes into one last entry: 3 files at 22050, 1 at 88200 and 2 without a rate give
// 6 there.
std::vector<StatItem> sample_rate_items(const GroupedCounts& rows) {
  std::vector<StatItem> items;
  for (const auto& bucket : kSampleRateBuckets) {
    std::int64_t sum = 0;
    for (const auto& [rate, count] : rows) {
      if (rate && *rate == bucket.rate) sum += count;
    }
    if (sum > 0) items.push_back(StatItem{std::string(bucket.label), sum});
  }
  std::int64_t other = 0;
  for (const auto& [rate, count] : rows) {
    const bool bucketed = rate && std::any_of(kSampleRateBuckets.begin(), kSampleRateBuckets.end(),
                                              [&](const RateBucket& b) { return b.rate == *rate; });
    if (!bucketed) other += count;
  }
  if (other > 0) items.push_back(StatItem{std::string(kOtherRates), other});
  return items;
}

// Most files first; equal counts by label in byte order.
void sort_categories(std::vector<StatItem>& items) {
  std::stable_sort(items.begin(), items.end(), [](const StatItem& a, const StatItem& b) {
    if (a.count != b.count) return a.count > b.count;
    return a.label < b.label;
  });
}

// Unlike the sample rates, a range with no files keeps its entry with a count of 0, so the list
// has N entries in bracket order.
template <std::size_t N>
std::vector<StatItem> range_items(const std::array<std::int64_t, N>& counts,
                                  const std::array<std::string_view, N>& labels) {
  std::vector<StatItem> items;
  for (std::size_t i = 0; i < N; ++i) items.push_back(StatItem{std::string(labels[i]), counts[i]});
  return items;
}

// --- One statement per distribution: the exact form, used whenever the table
// holds a value the one-pass reading does not take.

template <std::size_t N>
Result<std::vector<StatItem>> range_items_by_statement(db::Connection& conn, const char* sql,
                                                       const std::array<std::string_view, N>& labels) {
  TOLVY_ASSIGN(auto st, conn.prepare(sql));
  TOLVY_ASSIGN(const auto counts, db::query_row(st, [](db::Statement& s) -> Result<std::array<std::int64_t, N>> {
                 std::array<std::int64_t, N> c{};
                 // Column i of the statement is the count for label i, so the SQL must list its
                 // sums in label order.
                 for (std::size_t i = 0; i < N; ++i) {
                   TOLVY_ASSIGN(c[i], s.get_i64(static_cast<int>(i)));
                 }
                 return c;
               }));
  return range_items(counts, labels);
}

// (value or NULL, count) of a grouped statement, in the statement's order.
Result<GroupedCounts> grouped_counts(db::Connection& conn, const char* sql) {
  TOLVY_ASSIGN(auto st, conn.prepare(sql));
  return db::query_rows(st, [](db::Statement& row) -> Result<GroupedCounts::value_type> {
    // A value that cannot be read as an optional integer fails the whole query, which is the
    // failure count_value predicts for the one-pass route.
    TOLVY_ASSIGN(const auto value, row.get_opt_i64(0));
    TOLVY_ASSIGN(const auto count, row.get_i64(1));
    return GroupedCounts::value_type(value, count);
  });
}

Result<std::vector<StatItem>> category_items_by_statement(db::Connection& conn) {
  TOLVY_ASSIGN(auto st, conn.prepare(kCategorySql));
  TOLVY_ASSIGN(auto items, db::query_rows(st, [](db::Statement& row) -> Result<StatItem> {
    StatItem item;
    TOLVY_ASSIGN(item.label, row.get_text(0));
    TOLVY_ASSIGN(item.count, row.get_i64(1));
    return item;
  }));
  sort_categories(items);
  return items;
}

// --- One pass over the present files.

enum PassColumn : int { kDuration = 0, kBitDepth, kChannels, kSampleRate, kFileSize, kCategory };

// Counts per value, NULL first, then ascending: the order GROUP BY answers.
using ValueCounts = std::map<std::optional<std::int64_t>, std::int64_t>;

// False for a stored value the grouped statement could not read as an integer.
bool count_value(ValueCounts& counts, const db::Statement& row, int col) {
  // Goes by the storage class, as the sqlite3_column functions would silently convert: a text
  // "abc" would be read as 0 and counted as a real value. A float is refused too, even a whole one
  // such as 44100.0.
  switch (row.column_type(col)) {
    case SQLITE_NULL: ++counts[std::nullopt]; return true;
    case SQLITE_INTEGER: ++counts[sqlite3_column_int64(row.raw(), col)]; return true;
    default: return false;
  }
}

GroupedCounts as_rows(const ValueCounts& counts) { return GroupedCounts(counts.begin(), counts.end()); }

// The six distributions from one pass, or nothing when a value would make the
// per-distribution statements fail (their error text is then the answer).
Result<std::optional<CollectionStats>> collection_stats_one_pass(db::Connection& conn) {
  TOLVY_ASSIGN(auto st, conn.prepare(kOnePassSql));
  std::array<std::int64_t, kDurationBrackets> durations{};
  std::array<std::int64_t, kSizeBrackets> sizes{};
  ValueCounts bit_depths;
  ValueCounts channels;
  ValueCounts rates;
  // The transparent comparator lets find take a string_view, so a std::string is built only for a
  // category's first file and not for each row.
  std::map<std::string, std::int64_t, std::less<>> categories;
  // A value the per-distribution statements would fail on stops the walk
  // at once; the stop is this pass giving up, never an error of its own.
  bool unusable = false;
  const Status walked = db::for_each_row(st, [&](db::Statement& row) -> Status {
    // An odd duration or size does not stop the walk: a text falls in the last bracket, where the
    // range statements count it too, and NULL is in none.
    if (const auto b = duration_bracket(row, kDuration)) ++durations[*b];
    if (const auto b = size_bracket(row, kFileSize)) ++sizes[*b];
    if (!count_value(bit_depths, row, kBitDepth) || !count_value(channels, row, kChannels) ||
        !count_value(rates, row, kSampleRate)) {
      unusable = true;
    }
    std::string_view category = kNoCategory;
    switch (row.column_type(kCategory)) {
      case SQLITE_NULL: break;
      case SQLITE_TEXT:
        if (!row.text_view(kCategory).empty()) category = row.text_view(kCategory);
        break;
      default: unusable = true;
    }
    // Ends the walk with this row half counted, which does no harm because the tallies are then
    // discarded. The message is not passed on.
    if (unusable) return err("unusable value");
    auto found = categories.find(category);
    if (found == categories.end()) found = categories.emplace(std::string(category), 0).first;
    ++found->second;
    return {};
  });
  // Has to come before the check of walked: the deliberate stop also leaves an error there, which
  // would otherwise be returned in place of the fallback. A failure of the database itself leaves
  // the flag unset and is returned below.
  if (unusable) return std::optional<CollectionStats>();
  TOLVY_TRY(walked);
  CollectionStats s;
  s.duration = range_items(durations, kDurationLabels);
  s.bit_depth = ranked_items(as_rows(bit_depths), bit_depth_label, bit_depth_rank_less);
  s.channels = ranked_items(as_rows(channels), channels_label, channel_rank_less);
  s.sample_rate = sample_rate_items(as_rows(rates));
  s.size = range_items(sizes, kSizeLabels);
  for (const auto& [label, count] : categories) s.categories.push_back(StatItem{label, count});
  sort_categories(s.categories);
  return std::optional<CollectionStats>(std::move(s));
}

}  // namespace

std::string bit_depth_label(const std::optional<std::int64_t>& bits) {
  return bits ? std::to_string(*bits) + "-bit" : std::string(kUnknown);
}

std::string channels_label(const std::optional<std::int64_t>& channels) {
  if (!channels) return std::string(kUnknown);
  if (*channels == 1) return "Mono";
  if (*channels == 2) return "Stereo";
  return std::to_string(*channels) + " ch";
}

// Compares ranks only, so two unlisted depths are equivalent and their order is left to the stable
// sort.
bool bit_depth_rank_less(const StatItem& a, const StatItem& b) {
  return rank_of(a.label, kBitDepthRanks) < rank_of(b.label, kBitDepthRanks);
}

bool channel_rank_less(const StatItem& a, const StatItem& b) {
  return rank_of(a.label, kChannelRanks) < rank_of(b.label, kChannelRanks);
}

Result<CollectionStats> query_collection_stats(db::Connection& conn) {
  // A database error returns from here at once; only an empty result, meaning an unusable value,
  // leads to the statements below.
  TOLVY_ASSIGN(auto fast, collection_stats_one_pass(conn));
  if (fast) return std::move(*fast);
  return query_collection_stats_by_statements(conn);
}

// The first statement that fails ends the query and its error is the answer, so the order decides
// which one is reported when several would fail: bit depth comes before channels, and categories
// come last.
Result<CollectionStats> query_collection_stats_by_statements(db::Connection& conn) {
  CollectionStats s;
  TOLVY_ASSIGN(s.duration, range_items_by_statement(conn, kDurationSql, kDurationLabels));
  TOLVY_ASSIGN(const auto bit_depths, grouped_counts(conn, kBitDepthSql));
  s.bit_depth = ranked_items(bit_depths, bit_depth_label, bit_depth_rank_less);
  TOLVY_ASSIGN(const auto channels, grouped_counts(conn, kChannelsSql));
  s.channels = ranked_items(channels, channels_label, channel_rank_less);
  TOLVY_ASSIGN(const auto rates, grouped_counts(conn, kSampleRateSql));
  s.sample_rate = sample_rate_items(rates);
  TOLVY_ASSIGN(s.size, range_items_by_statement(conn, kSizeSql, kSizeLabels));
  TOLVY_ASSIGN(s.categories, category_items_by_statement(conn));
  return s;
}

}  // namespace tolvy::catalogue
