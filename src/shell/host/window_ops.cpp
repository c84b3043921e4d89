/*
 * Maps plug-in operation names onto WindowOp values and reads the argument each one takes.
 * read_window_call finds the name in kTable, copies the row's operation into a fresh WindowCall
 * and lets read_arg fill the member that the row's Arg selects. check_window_target is a separate
 * step for the form of the name and the window label; read_window_call does not look at the label,
 * so a caller that wants it checked has to call both. The table is constant and nothing else is
 * shared between calls.
 */
#include "shell/host/window_ops.h"

#include <array>
#include <string_view>

namespace tolvy::shell {
namespace {

using nlohmann::json;

// What an operation reads from its arguments.
enum class Arg { None, Text, Bool, Number, Size, OptionalSize, Position, Point };

// One row of the table. The name can be a view because the rows point at string literals, which
// live as long as the program.
struct Entry {
  std::string_view name;
  WindowOp op;
  Arg arg;
};

// An operation needs a row here to be reachable: a name without one is answered as unavailable,
// whatever WindowOp lists. The array's length is deduced, so a new row needs no count changed.
// Both internal_on_mousemove and internal_on_mousedown give DragRegionEvent; only the call's name
// still tells them apart.
constexpr std::array kTable = {
    Entry{"plugin:window|outer_position", WindowOp::OuterPosition, Arg::None},
    Entry{"plugin:window|inner_position", WindowOp::InnerPosition, Arg::None},
    Entry{"plugin:window|outer_size", WindowOp::OuterSize, Arg::None},
    Entry{"plugin:window|inner_size", WindowOp::InnerSize, Arg::None},
    Entry{"plugin:window|scale_factor", WindowOp::ScaleFactor, Arg::None},
    Entry{"plugin:window|is_maximized", WindowOp::IsMaximized, Arg::None},
    Entry{"plugin:window|is_fullscreen", WindowOp::IsFullscreen, Arg::None},
    Entry{"plugin:window|is_minimized", WindowOp::IsMinimized, Arg::None},
    Entry{"plugin:window|is_focused", WindowOp::IsFocused, Arg::None},
    Entry{"plugin:window|is_decorated", WindowOp::IsDecorated, Arg::None},
    Entry{"plugin:window|is_resizable", WindowOp::IsResizable, Arg::None},
    Entry{"plugin:window|is_maximizable", WindowOp::IsMaximizable, Arg::None},
    Entry{"plugin:window|is_minimizable", WindowOp::IsMinimizable, Arg::None},
    Entry{"plugin:window|is_closable", WindowOp::IsClosable, Arg::None},
    Entry{"plugin:window|is_visible", WindowOp::IsVisible, Arg::None},
    Entry{"plugin:window|is_enabled", WindowOp::IsEnabled, Arg::None},
    Entry{"plugin:window|is_always_on_top", WindowOp::IsAlwaysOnTop, Arg::None},
    Entry{"plugin:window|title", WindowOp::Title, Arg::None},
    Entry{"plugin:window|theme", WindowOp::Theme, Arg::None},
    Entry{"plugin:window|current_monitor", WindowOp::CurrentMonitor, Arg::None},
    Entry{"plugin:window|primary_monitor", WindowOp::PrimaryMonitor, Arg::None},
    Entry{"plugin:window|available_monitors", WindowOp::AvailableMonitors, Arg::None},
    Entry{"plugin:window|monitor_from_point", WindowOp::MonitorFromPoint, Arg::Point},
    Entry{"plugin:window|cursor_position", WindowOp::CursorPosition, Arg::None},
    Entry{"plugin:window|get_all_windows", WindowOp::AllWindows, Arg::None},
    Entry{"plugin:window|set_title", WindowOp::SetTitle, Arg::Text},
    Entry{"plugin:window|set_always_on_top", WindowOp::SetAlwaysOnTop, Arg::Bool},
    Entry{"plugin:window|set_size", WindowOp::SetSize, Arg::Size},
    Entry{"plugin:window|set_position", WindowOp::SetPosition, Arg::Position},
    Entry{"plugin:window|set_min_size", WindowOp::SetMinSize, Arg::OptionalSize},
    Entry{"plugin:window|maximize", WindowOp::Maximize, Arg::None},
    Entry{"plugin:window|unmaximize", WindowOp::Unmaximize, Arg::None},
    Entry{"plugin:window|internal_toggle_maximize", WindowOp::ToggleMaximize, Arg::None},
    Entry{"plugin:window|start_dragging", WindowOp::StartDragging, Arg::None},
    Entry{"plugin:window|internal_on_mousemove", WindowOp::DragRegionEvent, Arg::None},
    Entry{"plugin:window|internal_on_mousedown", WindowOp::DragRegionEvent, Arg::None},
    Entry{"plugin:webview|set_webview_zoom", WindowOp::SetZoom, Arg::Number},
    Entry{"plugin:webview|get_all_webviews", WindowOp::AllWebviews, Arg::None},
    Entry{"plugin:webview|webview_position", WindowOp::WebviewPosition, Arg::None},
    Entry{"plugin:webview|webview_size", WindowOp::WebviewSize, Arg::None},
    Entry{"plugin:webview|internal_toggle_devtools", WindowOp::ToggleDevtools, Arg::None},
    Entry{"plugin:window-state|filename", WindowOp::StateFilename, Arg::None},
    Entry{"plugin:window-state|save_window_state", WindowOp::SaveState, Arg::None},
    Entry{"plugin:window-state|restore_state", WindowOp::RestoreState, Arg::None},
};

Error unavailable(const std::string& name) { return err(name + " is not available"); }

// Looks for x and y at the top level of the arguments, not under "value". Bad input gives an empty
// point instead of an error, so read_window_call still succeeds and the host has to test the point
// before using it. The coordinates are marked physical and get no range check.
std::optional<PositionArg> read_point(const json& args) {
  if (!args.is_object() || !args.contains("x") || !args.contains("y") || !args.at("x").is_number() ||
      !args.at("y").is_number()) {
    return std::nullopt;
  }
  return PositionArg{args.at("x").get<double>(), args.at("y").get<double>(), false};
}

Status read_arg(Arg arg, const json& args, WindowCall& call) {
  switch (arg) {
    // The arguments are not looked at, so surplus ones are ignored.
    case Arg::None: return {};
    case Arg::Text: {
      TOLVY_ASSIGN(call.text, read_text_arg(args));
      return {};
    }
    case Arg::Bool: {
      TOLVY_ASSIGN(call.flag, read_bool_arg(args));
      return {};
    }
    case Arg::Number: {
      TOLVY_ASSIGN(call.number, read_number_arg(args));
      return {};
    }
    case Arg::Size: {
      TOLVY_ASSIGN(call.size, read_size_arg(args));
      return {};
    }
    case Arg::OptionalSize: {
      // An empty result is a success here: {} leaves min_size unset, which clears the limit, while
      // {"value": {"width": 400, "height": 300}} sets it to 400 by 300 physical.
      TOLVY_ASSIGN(call.min_size, read_optional_size_arg(args));
      return {};
    }
    case Arg::Position: {
      TOLVY_ASSIGN(call.position, read_position_arg(args));
      return {};
    }
    case Arg::Point: call.point = read_point(args); return {};
  }
  // Each case above returns, so this is reached only by a value outside the enumerators.
  return {};
}

}  // namespace

Status check_window_target(const std::string& name, const json& args, const std::string& label) {
  // rfind starting at 0 can match only at index 0, which makes it a prefix test. "plugin:window"
  // is refused for want of a bar, while "plugin:x|y" passes here and fails later in
  // read_window_call. The name is judged before the label, so a malformed name gives its own error
  // even when the label is wrong too.
  if (name.rfind("plugin:", 0) != 0 || name.find('|') == std::string::npos) return unavailable(name);
  return check_label(args, label);
}

Result<WindowCall> read_window_call(const std::string& name, const json& args) {
  for (const Entry& e : kTable) {
    // The full name has to match, case included.
    if (e.name != name) continue;
    WindowCall call;
    // Kept so that window_op_unavailable can word its error from the call alone.
    call.name = name;
    call.op = e.op;
    TOLVY_TRY(read_arg(e.arg, args, call));
    return call;
  }
  return unavailable(name);
}

Error window_op_unavailable(const WindowCall& call) { return unavailable(call.name); }

}  // namespace tolvy::shell
