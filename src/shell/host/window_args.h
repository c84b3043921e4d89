// Reading the arguments of the page's window and web-view operations and
// writing their answers, shared by both hosts. The page sends sizes and
// positions as {"Logical": {...}} or {"Physical": {...}} under "value" (a
// bare {width, height} / {x, y} is taken as physical); the answers are plain
// physical {width, height}, {x, y} and the monitor record. Pure.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "util/result.h"

namespace tolvy::shell {

struct SizeArg {
  double width = 0, height = 0;
  bool logical = false;
};

struct PositionArg {
  double x = 0, y = 0;
  bool logical = false;
};

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

// The size under "value"; refuses anything else.
Result<SizeArg> read_size_arg(const nlohmann::json& args);
// As read_size_arg, but null or absent means "no size" (clears a limit).
Result<std::optional<SizeArg>> read_optional_size_arg(const nlohmann::json& args);
Result<PositionArg> read_position_arg(const nlohmann::json& args);
// The boolean, number or text under "value".
Result<bool> read_bool_arg(const nlohmann::json& args);
Result<double> read_number_arg(const nlohmann::json& args);
Result<std::string> read_text_arg(const nlohmann::json& args);
// Refuses a "label" naming a window or web view other than `expected`.
Status check_label(const nlohmann::json& args, const std::string& expected);

nlohmann::json size_json(int width, int height);
nlohmann::json position_json(int x, int y);
// {"name", "position", "size", "workArea": {"position", "size"}, "scaleFactor"}
nlohmann::json monitor_json(const std::string& name, const Rect& monitor, const Rect& work_area,
                            double scale_factor);

}  // namespace tolvy::shell
