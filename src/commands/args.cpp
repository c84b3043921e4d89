/*
 * Reads typed command arguments out of a JSON payload and words every refusal. A request goes
 * through one of two paths, required or optional, which finds the value under the key and hands it
 * to a reader for the wanted type. Readers know nothing of the command: they return a bare reason,
 * and the argument layer wraps it with the key and command name and marks it Invalid. List and
 * struct readers are built from the scalar ones, so a bad nested value carries the same wording as
 * a bad top-level one.
 */
#include "commands/args.h"

#include <array>
#include <limits>
#include <utility>

#include "util/json.h"

namespace tolvy::commands {
namespace {

using nlohmann::json;

// Must agree with the keys below, the cases of set_filter_field and the number spelled out in
// kExpectFiltersLength.
constexpr std::size_t kFilterFieldCount = 19;

// Object keys of FiltersDto in declaration order (= array element order).
constexpr std::array<std::string_view, kFilterFieldCount> kFilterKeys = {
    "sidebarFilter", "folderId",  "subdirPath", "search",     "durationMin", "durationMax", "bpmMin",
    "bpmMax",        "bpmIn",     "sizeMin",    "sizeMax",    "sampleRate",  "bitDepth",    "channels",
    "category",      "tagIds",    "tagMode",    "sortBy",     "sortDir",
};

// These complete the sentence "..., expected X" in the error builders below, so they are phrases
// without a full stop.
constexpr std::string_view kExpectString = "a string";
constexpr std::string_view kExpectI64 = "i64";
constexpr std::string_view kExpectF64 = "f64";
constexpr std::string_view kExpectBool = "a boolean";
constexpr std::string_view kExpectSequence = "a sequence";
constexpr std::string_view kExpectFilters = "struct FiltersDto";
constexpr std::string_view kExpectFiltersLength = "struct FiltersDto with 19 elements";
constexpr std::string_view kExpectGroup = "struct DuplicateDeleteGroup";
constexpr std::string_view kExpectGroupLength = "struct DuplicateDeleteGroup with 2 elements";
constexpr std::string_view kExpectFewer = "fewer elements in array";
constexpr std::string_view kExpectStringOrMap = "string or map";
constexpr std::string_view kExpectSingleKey = "map with a single key";
constexpr std::string_view kExpectUnit = "unit";
constexpr std::string_view kDeleteModeVariants = "one of `library_only`, `trash`, `permanent`";

// For a value of the wrong JSON kind: the text abc where a number is wanted gives: invalid type:
// string "abc", expected i64.
Error invalid_type(const json& found, std::string_view expected) {
  return err("invalid type: " + describe_json(found) + ", expected " + std::string(expected));
}

// For a value of an acceptable kind that cannot be used, such as an integer out of range. The
// caller words `found` itself, as no JSON value is passed.
Error invalid_value(std::string_view found, std::string_view expected) {
  return err("invalid value: " + std::string(found) + ", expected " + std::string(expected));
}

// For arrays of the wrong size: three elements for the filters give "invalid length 3, expected
// struct FiltersDto with 19 elements".
Error invalid_length(std::size_t count, std::string_view expected) {
  return err("invalid length " + std::to_string(count) + ", expected " + std::string(expected));
}

// A text as a debugging view shows it: in double quotes, with quotes,
// backslashes and control characters escaped.
std::string debug_quoted(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    unsigned code = 0;
    // In UTF-8, U+0080 to U+009F are the byte C2 followed by 80 to 9F, and that second byte equals
    // the code point. The length test comes first, so a trailing C2 reads nothing past the end.
    if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) <= 0x9F &&
        static_cast<unsigned char>(s[i + 1]) >= 0x80) {
      code = static_cast<unsigned char>(s[i + 1]);  // a C1 control character
      ++i;
    } else if (c < 0x20 || c == 0x7F || c == '"' || c == '\\') {
      code = c;
    } else {
      // Other bytes, including those of longer UTF-8 sequences, are copied unchanged, so readable
      // text stays readable.
      out.push_back(static_cast<char>(c));
      continue;
    }
    switch (code) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      case 0: out.append("\\0"); break;
      default: {
        out.append("\\u{");
        if (code >= 0x10) out.push_back(kHex[code >> 4]);
        out.push_back(kHex[code & 0xF]);
        out.push_back('}');
      }
    }
  }
  out.push_back('"');
  return out;
}

// Stops at the first element that does not read and returns its reason unchanged, without the
// position. An empty array gives an empty list, not an error.
template <class T, class Read>
Result<std::vector<T>> read_list(const json& v, Read read) {
  if (!v.is_array()) return invalid_type(v, kExpectSequence);
  std::vector<T> out;
  out.reserve(v.size());
  for (const auto& item : v) {
    auto r = read(item);
    if (!r.ok()) return err(r.error());
    out.push_back(std::move(r).value());
  }
  return out;
}

// Null leaves an optional field absent; any other value must read as T.
template <class T, class Read>
Status set_optional(std::optional<T>& field, const json& v, Read read) {
  if (v.is_null()) {
    field.reset();
    return {};
  }
  auto r = read(v);
  // A failed read leaves the field as it was, and the caller gives up the whole struct.
  if (!r.ok()) return err(r.error());
  field = std::move(r).value();
  return {};
}

// `index` is a position in kFilterKeys, so the cases must stay in the order of that array. This
// one mapping serves both the object and the array form of the filters. Both callers keep the
// index below kFilterFieldCount, so the default is not reached.
Status set_filter_field(FiltersDto& f, std::size_t index, const json& v) {
  switch (index) {
    case 0: return set_optional(f.sidebar_filter, v, read_string);
    case 1: return set_optional(f.folder_id, v, read_i64);
    case 2: return set_optional(f.subdir_path, v, read_string);
    case 3: return set_optional(f.search, v, read_string);
    case 4: return set_optional(f.duration_min, v, read_f64);
    case 5: return set_optional(f.duration_max, v, read_f64);
    case 6: return set_optional(f.bpm_min, v, read_f64);
    case 7: return set_optional(f.bpm_max, v, read_f64);
    case 8: return set_optional(f.bpm_in, v, read_f64_list);
    case 9: return set_optional(f.size_min, v, read_i64);
    case 10: return set_optional(f.size_max, v, read_i64);
    case 11: return set_optional(f.sample_rate, v, read_i64);
    case 12: return set_optional(f.bit_depth, v, read_i64);
    case 13: return set_optional(f.channels, v, read_i64);
    case 14: return set_optional(f.category, v, read_string);
    case 15: return set_optional(f.tag_ids, v, read_i64_list);
    case 16: return set_optional(f.tag_mode, v, read_string);
    case 17: return set_optional(f.sort_by, v, read_string);
    case 18: return set_optional(f.sort_dir, v, read_string);
    default: return {};
  }
}

// Names are compared exactly, case included. Returning nothing leaves the error to the caller,
// which still has the name to quote.
std::optional<DeleteMode> delete_mode_named(std::string_view name) {
  if (name == "library_only") return DeleteMode::LibraryOnly;
  if (name == "trash") return DeleteMode::Trash;
  if (name == "permanent") return DeleteMode::Permanent;
  return std::nullopt;
}

Error unknown_delete_mode(std::string_view name) {
  return err("unknown variant `" + std::string(name) + "`, expected " + std::string(kDeleteModeVariants));
}

// --- Arguments

std::string invalid_args(const ArgRequest& r, std::string_view reason) {
  // The reason comes last and may repeat the names: a missing key k of command c reads "invalid
  // args `k` for command `c`: command c missing required key k".
  std::string out = "invalid args `";
  out.append(r.key).append("` for command `").append(r.command).append("`: ").append(reason);
  return out;
}

std::string missing_key_text(const ArgRequest& r) {
  std::string out = "command ";
  out.append(r.command).append(" missing required key ").append(r.key);
  return out;
}

std::string bytes_payload_text(const ArgRequest& r) {
  std::string out = "command ";
  out.append(r.command)
      .append(" expected a value for key ")
      .append(r.key)
      .append(" but the IPC call used a bytes payload");
  return out;
}

// The value under the request's key; nullptr when the key is absent or the
// payload is not an object. Only called for a JSON payload.
const json* find_key(const ArgRequest& r) {
  // Dereferences the JSON pointer without a test, so a caller must have ruled out a null one, as
  // both argument helpers do first.
  const json& p = *r.payload.json;
  if (!p.is_object()) return nullptr;
  auto it = p.find(std::string(r.key));
  if (it == p.end()) return nullptr;
  return &*it;
}

// Checks in a fixed order: payload kind, presence of the key, then the value. A null under the key
// counts as present and goes to the reader, and the readers used here refuse it as a wrong type.
// The return type is whatever Result the reader gives.
template <class Read>
auto required_arg(const ArgRequest& r, Read read) -> decltype(read(std::declval<const json&>())) {
  if (!r.payload.json) return err(invalid_args(r, bytes_payload_text(r)), ErrorCode::Invalid);
  const json* v = find_key(r);
  if (v == nullptr) return err(invalid_args(r, missing_key_text(r)), ErrorCode::Invalid);
  auto out = read(*v);
  // The reader's reason is kept as text but gets the argument prefix, and the error code becomes
  // Invalid.
  if (!out.ok()) return err(invalid_args(r, out.error()), ErrorCode::Invalid);
  return out;
}

// Differs from required_arg only in that an absent key or a null gives an empty optional. A
// payload that is not JSON is still refused, and so is a present value of the wrong type.
template <class T, class Read>
Result<std::optional<T>> optional_arg(const ArgRequest& r, Read read) {
  if (!r.payload.json) return err(invalid_args(r, bytes_payload_text(r)), ErrorCode::Invalid);
  const json* v = find_key(r);
  if (v == nullptr || v->is_null()) return std::optional<T>{};
  auto out = read(*v);
  if (!out.ok()) return err(invalid_args(r, out.error()), ErrorCode::Invalid);
  return std::optional<T>(std::move(out).value());
}

}  // namespace

// Names the value found, for the error texts. Scalars are shown with their value, while arrays and
// objects are only named, so a large payload does not end up in a message.
std::string describe_json(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case json::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    // The JSON library stores non-negative parsed integers as unsigned, so these need their own
    // case to print values above the signed range correctly.
    case json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case json::value_t::number_float: return "floating point `" + util::format_f64(v.get<double>()) + "`";
    case json::value_t::string: return "string " + debug_quoted(v.get_ref<const std::string&>());
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    case json::value_t::binary: return "byte array";
    case json::value_t::discarded: return "null";
  }
  return "null";
}

Result<std::string> read_string(const json& v) {
  if (!v.is_string()) return invalid_type(v, kExpectString);
  return v.get<std::string>();
}

Result<std::int64_t> read_i64(const json& v) {
  // Tested before is_number_integer, which is also true for unsigned values. In the other order
  // 9223372036854775808 would skip the range test and be converted to a negative number.
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return invalid_value("integer `" + std::to_string(u) + "`", kExpectI64);
    }
    return static_cast<std::int64_t>(u);
  }
  // Only negative or signed-stored integers get here. A float is refused even when it is whole, so
  // 3.0 does not read as 3.
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return invalid_type(v, kExpectI64);
}

Result<bool> read_bool(const json& v) {
  if (!v.is_boolean()) return invalid_type(v, kExpectBool);
  return v.get<bool>();
}

Result<double> read_f64(const json& v) {
  // Integers are accepted where a float is wanted, so 120 reads as 120.0. Beyond 2^53 the
  // conversion may round.
  if (v.is_number_unsigned()) return static_cast<double>(v.get<std::uint64_t>());
  if (v.is_number_integer()) return static_cast<double>(v.get<std::int64_t>());
  if (v.is_number_float()) return v.get<double>();
  return invalid_type(v, kExpectF64);
}

Result<std::vector<std::string>> read_string_list(const json& v) { return read_list<std::string>(v, read_string); }
Result<std::vector<std::int64_t>> read_i64_list(const json& v) { return read_list<std::int64_t>(v, read_i64); }
Result<std::vector<double>> read_f64_list(const json& v) { return read_list<double>(v, read_f64); }

// Accepts an object with named keys or an array with one element per field. In an object, keys may
// be missing, which leaves their fields absent, and unknown keys are ignored. An array must have
// exactly kFilterFieldCount elements, with null for an unused field.
Result<FiltersDto> read_filters(const json& v) {
  FiltersDto f;
  if (v.is_object()) {
    // The parsed object keeps its keys in byte order, so the first bad value
    // reported is the first in that order.
    for (auto it = v.begin(); it != v.end(); ++it) {
      // The position of the matching key selects the field. A key that matches none runs off the
      // end of this loop and has no effect.
      for (std::size_t i = 0; i < kFilterFieldCount; ++i) {
        if (it.key() != kFilterKeys[i]) continue;
        if (auto s = set_filter_field(f, i, it.value()); !s.ok()) return err(s.error());
        break;
      }
    }
    return f;
  }
  if (v.is_array()) {
    const std::size_t n = v.size();
    // Elements are read before the length is judged, so a bad value is reported ahead of a wrong
    // length. The second bound keeps surplus elements unread.
    for (std::size_t i = 0; i < n && i < kFilterFieldCount; ++i) {
      if (auto s = set_filter_field(f, i, v[i]); !s.ok()) return err(s.error());
    }
    // A short array is refused even if all its elements were good: 18 elements fail, while 19
    // nulls give filters with nothing set.
    if (n < kFilterFieldCount) return invalid_length(n, kExpectFiltersLength);
    if (n > kFilterFieldCount) return invalid_length(n, kExpectFewer);
    return f;
  }
  return invalid_type(v, kExpectFilters);
}

// Unlike the filters, both lists are required here and null is not accepted for either. Object and
// array forms are read, and unknown object keys are ignored.
Result<DuplicateDeleteGroup> read_duplicate_group(const json& v) {
  DuplicateDeleteGroup g;
  if (v.is_object()) {
    // Presence is tracked apart from the lists because an empty list is a valid value:
    // "deleteIds": [] counts as given.
    bool have_delete = false;
    bool have_survivor = false;
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (it.key() == "deleteIds") {
        TOLVY_ASSIGN(g.delete_ids, read_i64_list(it.value()));
        have_delete = true;
      } else if (it.key() == "survivorIds") {
        TOLVY_ASSIGN(g.survivor_ids, read_i64_list(it.value()));
        have_survivor = true;
      }
    }
    // Missing fields are reported only after all present keys were read, so a malformed list wins
    // over a missing one, and deleteIds is named first when both are missing.
    if (!have_delete) return err("missing field `deleteIds`");
    if (!have_survivor) return err("missing field `survivorIds`");
    return g;
  }
  if (v.is_array()) {
    const std::size_t n = v.size();
    if (n == 0) return invalid_length(0, kExpectGroupLength);
    // Reading and length checks alternate: a single bad element gives its type error, and a single
    // good one gives "invalid length 1". The test for zero above must come first, because v[0]
    // needs an element.
    TOLVY_ASSIGN(g.delete_ids, read_i64_list(v[0]));
    if (n == 1) return invalid_length(1, kExpectGroupLength);
    TOLVY_ASSIGN(g.survivor_ids, read_i64_list(v[1]));
    // Surplus elements are refused only once the first two have read well, and their contents are
    // not looked at.
    if (n > 2) return invalid_length(n, kExpectFewer);
    return g;
  }
  return invalid_type(v, kExpectGroup);
}

Result<std::vector<DuplicateDeleteGroup>> read_duplicate_groups(const json& v) {
  return read_list<DuplicateDeleteGroup>(v, read_duplicate_group);
}

// A mode comes either as a plain string or as an object whose only key is the name and whose value
// is null, so "trash" and {"trash": null} mean the same.
Result<DeleteMode> read_delete_mode(const json& v) {
  if (v.is_string()) {
    const auto& name = v.get_ref<const std::string&>();
    if (auto m = delete_mode_named(name)) return *m;
    return unknown_delete_mode(name);
  }
  if (v.is_object()) {
    // Refuses the empty object as well as two or more keys, so begin() below refers to an existing
    // entry.
    if (v.size() != 1) return invalid_value("map", kExpectSingleKey);
    auto it = v.begin();
    auto m = delete_mode_named(it.key());
    // The name is judged before the value, so {"other": 1} is reported as an unknown variant and
    // {"trash": 1} as a wrong type.
    if (!m) return unknown_delete_mode(it.key());
    if (!it.value().is_null()) return invalid_type(it.value(), kExpectUnit);
    return *m;
  }
  return invalid_type(v, kExpectStringOrMap);
}

// From here on each function pairs a reader with the required or the optional path. A new argument
// type needs a reader that returns a bare reason, since the path adds the key and command.
Result<std::string> arg_text(const ArgRequest& r) { return required_arg(r, read_string); }
Result<std::int64_t> arg_i64(const ArgRequest& r) { return required_arg(r, read_i64); }
Result<bool> arg_bool(const ArgRequest& r) { return required_arg(r, read_bool); }
// Here an empty optional means no value was given, which stays distinct from a given 0.
Result<std::optional<std::int64_t>> arg_opt_i64(const ArgRequest& r) {
  return optional_arg<std::int64_t>(r, read_i64);
}
// An empty string is a value and comes back as one; only null or an absent key gives no text.
Result<std::optional<std::string>> arg_opt_text(const ArgRequest& r) {
  return optional_arg<std::string>(r, read_string);
}
Result<std::optional<double>> arg_opt_f64(const ArgRequest& r) { return optional_arg<double>(r, read_f64); }
Result<std::vector<std::string>> arg_text_list(const ArgRequest& r) { return required_arg(r, read_string_list); }
Result<std::vector<std::int64_t>> arg_i64_list(const ArgRequest& r) { return required_arg(r, read_i64_list); }
Result<std::vector<DuplicateDeleteGroup>> arg_duplicate_groups(const ArgRequest& r) {
  return required_arg(r, read_duplicate_groups);
}
// The filters object itself is required even though each of its fields is optional, so {} is
// accepted and null is refused.
Result<FiltersDto> arg_filters(const ArgRequest& r) { return required_arg(r, read_filters); }
Result<DeleteMode> arg_delete_mode(const ArgRequest& r) { return required_arg(r, read_delete_mode); }

}  // namespace tolvy::commands
