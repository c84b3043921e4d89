/*
 * Turns the JSON arguments of window calls into checked C++ values, and window geometry back into
 * JSON. The size and position readers go through unwrap, which strips the unit wrapper and tells
 * whether the numbers are logical, then through number, which checks one field at a time. Input of
 * the wrong shape comes back as an error that names what was expected. No state is kept between
 * calls.
 */
#include "shell/host/window_args.h"

namespace tolvy::shell {
namespace {

using nlohmann::json;

// Unwraps {"Logical": {...}} / {"Physical": {...}} / {"type": ..., ...}.
Result<std::pair<json, bool>> unwrap(const json& args) {
  if (!args.is_object() || !args.contains("value")) return err("missing key value");
  const json& v = args.at("value");
  if (!v.is_object()) return err("value: expected an object");
  // A wrapper counts only when it is the sole key; an object with further keys falls through to
  // the tagged or bare form.
  if (v.size() == 1 && v.contains("Logical")) return std::pair<json, bool>{v.at("Logical"), true};
  if (v.size() == 1 && v.contains("Physical")) return std::pair<json, bool>{v.at("Physical"), false};
  if (v.contains("type") && v.at("type").is_string()) {
    // The whole object is handed on because the fields sit beside "type": {"type": "Logical",
    // "width": 800, "height": 600} gives that object and true. Another type string counts as
    // physical.
    return std::pair<json, bool>{v, v.at("type").get<std::string>() == "Logical"};
  }
  return std::pair<json, bool>{v, false};
}

// Tests is_object first, since what unwrap took out of a wrapper may be anything, as in
// {"Logical": 5}.
Result<double> number(const json& obj, const char* key) {
  if (!obj.is_object() || !obj.contains(key) || !obj.at(key).is_number()) {
    return err(std::string("value: expected a number for ") + key);
  }
  double d = obj.at(key).get<double>();
  // Written as a negated range test so that NaN, which fails both comparisons, is refused too. The
  // bounds are exclusive: 1e9 itself is out of range.
  if (!(d > -1e9 && d < 1e9)) return err(std::string("value: ") + key + " out of range");
  return d;
}

}  // namespace

Result<SizeArg> read_size_arg(const json& args) {
  TOLVY_ASSIGN(auto u, unwrap(args));
  SizeArg s;
  s.logical = u.second;
  TOLVY_ASSIGN(s.width, number(u.first, "width"));
  TOLVY_ASSIGN(s.height, number(u.first, "height"));
  // The sign is checked here because number lets negatives through for the sake of positions. Zero
  // passes.
  if (s.width < 0 || s.height < 0) return err("value: a size cannot be negative");
  return s;
}

Result<std::optional<SizeArg>> read_optional_size_arg(const json& args) {
  // Only an absent or null value means no size. One that is present but malformed goes on to
  // read_size_arg and gives its error, so a bad argument cannot pass for a cleared limit.
  if (!args.is_object() || !args.contains("value") || args.at("value").is_null()) {
    return std::optional<SizeArg>();
  }
  TOLVY_ASSIGN(SizeArg s, read_size_arg(args));
  return std::optional<SizeArg>(s);
}

Result<PositionArg> read_position_arg(const json& args) {
  TOLVY_ASSIGN(auto u, unwrap(args));
  PositionArg p;
  p.logical = u.second;
  TOLVY_ASSIGN(p.x, number(u.first, "x"));
  TOLVY_ASSIGN(p.y, number(u.first, "y"));
  return p;
}

Result<bool> read_bool_arg(const json& args) {
  if (!args.is_object() || !args.contains("value") || !args.at("value").is_boolean()) {
    return err("value: expected a boolean");
  }
  return args.at("value").get<bool>();
}

Result<double> read_number_arg(const json& args) {
  if (!args.is_object() || !args.contains("value") || !args.at("value").is_number()) {
    return err("value: expected a number");
  }
  // Unlike number, this applies no range limit, so the caller must bound the value itself.
  return args.at("value").get<double>();
}

Result<std::string> read_text_arg(const json& args) {
  if (!args.is_object() || !args.contains("value") || !args.at("value").is_string()) {
    return err("value: expected a string");
  }
  return args.at("value").get<std::string>();
}

Status check_label(const json& args, const std::string& expected) {
  // A missing or null label passes. A label that is not a string gets the same error as a wrong
  // one.
  if (args.is_object() && args.contains("label") && !args.at("label").is_null()) {
    if (!args.at("label").is_string() || args.at("label").get<std::string>() != expected) {
      return err("window not found");
    }
  }
  return {};
}

json size_json(int width, int height) {
  json j = json::object();
  j["width"] = width;
  j["height"] = height;
  return j;
}

json position_json(int x, int y) {
  json j = json::object();
  j["x"] = x;
  j["y"] = y;
  return j;
}

json monitor_json(const std::string& name, const Rect& monitor, const Rect& work_area,
                  double scale_factor) {
  json j = json::object();
  j["name"] = name;
  j["position"] = position_json(monitor.x, monitor.y);
  j["size"] = size_json(monitor.width, monitor.height);
  json wa = json::object();
  wa["position"] = position_json(work_area.x, work_area.y);
  wa["size"] = size_json(work_area.width, work_area.height);
  j["workArea"] = wa;
  j["scaleFactor"] = scale_factor;
  return j;
}

}  // namespace tolvy::shell
