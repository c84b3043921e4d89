// Command arguments: for the records the page sends (`FiltersDto`,
// `DuplicateDeleteGroup`, `DeleteMode`, all in records/), the readers that take a value of each
// kind from a parsed JSON value, and the argument readers the dispatcher runs
// for one key of a call. Every failure is a text, byte for byte the one the
// page sees. Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/dispatch.h"
#include "records/deletion.h"
#include "records/filters.h"
#include "util/result.h"

namespace tolvy::commands {

// --- Value readers: a parsed JSON value to a typed value, or the reader's text.

// What a reader found, as its error texts name it ("null", "integer `5`",
// "string \"x\"", "sequence", "map", ...).
std::string describe_json(const nlohmann::json& v);

Result<std::string> read_string(const nlohmann::json& v);
// An integer without fraction or exponent, within the signed 64-bit range.
Result<std::int64_t> read_i64(const nlohmann::json& v);
Result<bool> read_bool(const nlohmann::json& v);
// Any number; integers are converted.
Result<double> read_f64(const nlohmann::json& v);
Result<std::vector<std::string>> read_string_list(const nlohmann::json& v);
Result<std::vector<std::int64_t>> read_i64_list(const nlohmann::json& v);
Result<std::vector<double>> read_f64_list(const nlohmann::json& v);
// An object (keys visited in byte order, unknown keys skipped, null = absent)
// or an array of exactly 19 elements.
Result<FiltersDto> read_filters(const nlohmann::json& v);
// An object with both lists or an array of exactly 2 elements.
Result<DuplicateDeleteGroup> read_duplicate_group(const nlohmann::json& v);
// An array of groups; the first bad element stops the reading.
Result<std::vector<DuplicateDeleteGroup>> read_duplicate_groups(const nlohmann::json& v);
// "library_only", "trash", "permanent", or an object with one of them as its
// only key and null as its value.
Result<DeleteMode> read_delete_mode(const nlohmann::json& v);

// --- Argument readers: one key of one call, failures as the page sees them
// ("invalid args `{key}` for command `{command}`: {reader's text}").

struct ArgRequest {
  std::string_view command;
  std::string_view key;
  const Payload& payload;
};

Result<std::string> arg_text(const ArgRequest& r);
Result<std::int64_t> arg_i64(const ArgRequest& r);
Result<bool> arg_bool(const ArgRequest& r);
// Absent or null give nullopt.
Result<std::optional<std::int64_t>> arg_opt_i64(const ArgRequest& r);
Result<std::optional<std::string>> arg_opt_text(const ArgRequest& r);
Result<std::optional<double>> arg_opt_f64(const ArgRequest& r);
Result<std::vector<std::string>> arg_text_list(const ArgRequest& r);
Result<std::vector<std::int64_t>> arg_i64_list(const ArgRequest& r);
Result<std::vector<DuplicateDeleteGroup>> arg_duplicate_groups(const ArgRequest& r);
Result<FiltersDto> arg_filters(const ArgRequest& r);
Result<DeleteMode> arg_delete_mode(const ArgRequest& r);

}  // namespace tolvy::commands
