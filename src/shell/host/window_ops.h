// The page's window, web-view and window-state operations as both hosts
// serve them: one table from the plug-in name ("plugin:window|set_size") to
// the operation and the argument it takes, read once into a WindowCall. The
// desktop window carries a call out on its GTK window, the loopback host on
// its simulated window; each host answers through the writers of
// window_args.h. Pure; safe from any thread.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/host/window_args.h"
#include "util/result.h"

namespace tolvy::shell {

// The window's size and position changes, as the page hears them.
inline constexpr const char* kResizeEvent = "tolvy://resize";
inline constexpr const char* kMoveEvent = "tolvy://move";
// The window-state file's name, as "plugin:window-state|filename" answers.
inline constexpr const char* kWindowStateFile = ".window-state.json";

enum class WindowOp {
  // plugin:window — reading
  OuterPosition,
  InnerPosition,
  OuterSize,
  InnerSize,
  ScaleFactor,
  IsMaximized,
  IsFullscreen,
  IsMinimized,
  IsFocused,
  IsDecorated,
  IsResizable,
  IsMaximizable,
  IsMinimizable,
  IsClosable,
  IsVisible,
  IsEnabled,
  IsAlwaysOnTop,
  Title,
  Theme,
  CurrentMonitor,
  PrimaryMonitor,
  AvailableMonitors,
  MonitorFromPoint,
  CursorPosition,
  AllWindows,
  // plugin:window — changing
  SetTitle,
  SetAlwaysOnTop,
  SetSize,
  SetPosition,
  SetMinSize,
  Maximize,
  Unmaximize,
  ToggleMaximize,
  StartDragging,
  DragRegionEvent,  // internal_on_mousemove / internal_on_mousedown
  // plugin:webview
  SetZoom,
  AllWebviews,
  WebviewPosition,
  WebviewSize,
  ToggleDevtools,
  // plugin:window-state
  StateFilename,
  SaveState,
  RestoreState,
};

// One operation with its argument read. Only the member its operation takes
// is set.
struct WindowCall {
  std::string name;  // the full plug-in name, for "NAME is not available"
  WindowOp op = WindowOp::OuterSize;
  std::string text;                    // SetTitle
  bool flag = false;                   // SetAlwaysOnTop
  double number = 0;                   // SetZoom
  SizeArg size;                        // SetSize
  std::optional<SizeArg> min_size;     // SetMinSize: none clears the limit
  PositionArg position;                // SetPosition
  std::optional<PositionArg> point;    // MonitorFromPoint: "x" and "y" beside the label, none when
                                       // either is missing or not a number
};

// Refuses a name that is not "plugin:NAME|op" ("NAME is not available") and a
// "label" naming another window than `label` ("window not found").
Status check_window_target(const std::string& name, const nlohmann::json& args, const std::string& label);

// The call `name` asks for, with its argument read from `args`; an operation
// missing from the table is "NAME is not available", an argument that does
// not read gives the reader's error.
Result<WindowCall> read_window_call(const std::string& name, const nlohmann::json& args);

// "NAME is not available", for an operation a host does not carry out.
Error window_op_unavailable(const WindowCall& call);

// What "plugin:window|monitor_from_point" answers without "x" and "y".
inline constexpr const char* kPointExpected = "x, y: expected numbers";

}  // namespace tolvy::shell
