// The one table both hosts read window operations with: every operation the
// default grants allow is in it, names and labels are refused with the texts
// the page sees, and each argument is read into its call.
#include "shell/host/window_ops.h"

#include <gtest/gtest.h>

#include <string>

#include "shell/host/permissions.h"

namespace tolvy::shell {
namespace {

using nlohmann::json;

// Takes window requests through the two functions that stand before any window work:
// check_window_target looks at the operation's name and the label, and read_window_call turns the
// name and its JSON arguments into a typed call. The tests go from names the default grants
// resolve to, through input that must be refused with an exact text, to good arguments read back
// from the call's fields. No test opens a window, as returned values are all they compare. kMain,
// the label alone, is the argument object they share.
const json kMain = {{"label", "main"}};

// Works on a copy, so kMain keeps its label alone for the other tests. Passing nullptr stores the
// key "value" with a JSON null, which is not the same input as kMain, where the key is missing.
json with_value(json value) {
  json args = kMain;
  args["value"] = std::move(value);
  return args;
}

TEST(WindowOps, EveryWindowOperationTheDefaultGrantsAllowIsInTheTable) {
  auto granted = resolve_permissions({"core:default", "window-state:default"});
  ASSERT_TRUE(granted.ok()) << granted.error();
  int window_ops = 0;
  for (const std::string& name : granted->operations) {
    // rfind with position 0 can match at the start alone, so each comparison is a prefix test;
    // names of other plug-ins are passed over.
    if (name.rfind("plugin:window|", 0) != 0 && name.rfind("plugin:webview|", 0) != 0 &&
        name.rfind("plugin:window-state|", 0) != 0) {
      continue;
    }
    ++window_ops;
    EXPECT_TRUE(check_window_target(name, kMain, "main").ok()) << name;
    // The label is all that is passed, so an operation that insists on a value, as
    // set_always_on_top does below, would fail here once it was granted by default.
    auto call = read_window_call(name, kMain);
    EXPECT_TRUE(call.ok()) << name << ": " << (call.ok() ? "" : call.error());
    if (call.ok()) {
      EXPECT_EQ(call->name, name);
    }
  }
  // Without this floor the test would pass with nothing checked if the grants resolved to no
  // window names.
  EXPECT_GE(window_ops, 30);
}

// One row for either function; the error is compared whole, so a change of wording breaks the row.
struct Refusal {
  const char* name;
  std::string op;
  json args;
  std::string error;
};

TEST(WindowOps, RefusesWithTheTextsThePageSees) {
  // The first two rows carry the right label, so the name alone can cause the refusal: one lacks
  // "plugin:", the other the "|" and what follows it.
  const Refusal cases[] = {
      {"not a plug-in name", "window|outer_size", kMain, "window|outer_size is not available"},
      {"no operation", "plugin:window", kMain, "plugin:window is not available"},
      {"another window", "plugin:window|outer_size", {{"label", "other"}}, "window not found"},
      {"a label that is no text", "plugin:window|outer_size", {{"label", 3}}, "window not found"},
  };
  for (const Refusal& c : cases) {
    Status s = check_window_target(c.op, c.args, "main");
    ASSERT_FALSE(s.ok()) << c.name;
    EXPECT_EQ(s.error(), c.error) << c.name;
  }
  // A missing label and a null one both mean the asking window, unlike the number 3 above, which
  // names no window.
  EXPECT_TRUE(check_window_target("plugin:window|outer_size", json::object(), "main").ok());
  EXPECT_TRUE(check_window_target("plugin:window|outer_size", {{"label", nullptr}}, "main").ok());

  // Values are not converted: the text "2" is no zoom factor. The size row has a valid height of
  // 5, so the width of -1 alone causes its refusal.
  const Refusal unread[] = {
      {"unknown operation", "plugin:window|set_max_size", kMain, "plugin:window|set_max_size is not available"},
      {"unknown plug-in", "plugin:tray|new", kMain, "plugin:tray|new is not available"},
      {"title without text", "plugin:window|set_title", with_value(3), "value: expected a string"},
      {"pin without boolean", "plugin:window|set_always_on_top", kMain, "value: expected a boolean"},
      {"zoom without number", "plugin:webview|set_webview_zoom", with_value("2"), "value: expected a number"},
      {"negative size", "plugin:window|set_size", with_value({{"Physical", {{"width", -1}, {"height", 5}}}}),
       "value: a size cannot be negative"},
      {"position without y", "plugin:window|set_position", with_value({{"Logical", {{"x", 1}}}}),
       "value: expected a number for y"},
  };
  for (const Refusal& c : unread) {
    auto call = read_window_call(c.op, c.args);
    ASSERT_FALSE(call.ok()) << c.name;
    EXPECT_EQ(call.error(), c.error) << c.name;
  }
}

TEST(WindowOps, ReadsEachArgumentIntoItsCall) {
  auto title = read_window_call("plugin:window|set_title", with_value("Tolvy"));
  ASSERT_TRUE(title.ok());
  EXPECT_EQ(title->op, WindowOp::SetTitle);
  EXPECT_EQ(title->text, "Tolvy");

  auto pin = read_window_call("plugin:window|set_always_on_top", with_value(true));
  ASSERT_TRUE(pin.ok());
  EXPECT_TRUE(pin->flag);

  auto zoom = read_window_call("plugin:webview|set_webview_zoom", with_value(1.5));
  ASSERT_TRUE(zoom.ok());
  EXPECT_EQ(zoom->op, WindowOp::SetZoom);
  EXPECT_DOUBLE_EQ(zoom->number, 1.5);

  auto size = read_window_call("plugin:window|set_size", with_value({{"Logical", {{"width", 800}, {"height", 600}}}}));
  ASSERT_TRUE(size.ok());
  EXPECT_DOUBLE_EQ(size->size.width, 800);
  EXPECT_DOUBLE_EQ(size->size.height, 600);
  EXPECT_TRUE(size->size.logical);

  // Without a "Logical" or "Physical" wrapper the numbers are read directly and logical stays
  // false.
  auto position = read_window_call("plugin:window|set_position", with_value({{"x", 10}, {"y", 20}}));
  ASSERT_TRUE(position.ok());
  EXPECT_DOUBLE_EQ(position->position.x, 10);
  EXPECT_DOUBLE_EQ(position->position.y, 20);
  EXPECT_FALSE(position->position.logical);

  // Null is a valid value here: the call succeeds and holds no minimum, so callers must look at
  // min_size apart from ok().
  auto cleared = read_window_call("plugin:window|set_min_size", with_value(nullptr));
  ASSERT_TRUE(cleared.ok());
  EXPECT_FALSE(cleared->min_size.has_value());
  auto limited = read_window_call("plugin:window|set_min_size", with_value({{"Physical", {{"width", 1}, {"height", 2}}}}));
  ASSERT_TRUE(limited.ok());
  ASSERT_TRUE(limited->min_size.has_value());
  EXPECT_DOUBLE_EQ(limited->min_size->height, 2);

  // A point is optional: the simulated window answers without one.
  auto point = read_window_call("plugin:window|monitor_from_point", {{"label", "main"}, {"x", 5}, {"y", 7.5}});
  ASSERT_TRUE(point.ok());
  ASSERT_TRUE(point->point.has_value());
  EXPECT_DOUBLE_EQ(point->point->y, 7.5);
  // Here x is text and y is missing, yet the call still succeeds with an empty point, where
  // set_position refuses a missing y.
  auto no_point = read_window_call("plugin:window|monitor_from_point", {{"label", "main"}, {"x", "5"}});
  ASSERT_TRUE(no_point.ok());
  EXPECT_FALSE(no_point->point.has_value());

  // Both drag-region helpers are one operation.
  EXPECT_EQ(read_window_call("plugin:window|internal_on_mousemove", kMain)->op, WindowOp::DragRegionEvent);
  EXPECT_EQ(read_window_call("plugin:window|internal_on_mousedown", kMain)->op, WindowOp::DragRegionEvent);
  // Reading this name succeeds; the refusal text comes from window_op_unavailable, which builds it
  // from the call's own name.
  auto unavailable = read_window_call("plugin:window-state|save_window_state", kMain);
  ASSERT_TRUE(unavailable.ok());
  EXPECT_EQ(window_op_unavailable(*unavailable).message, "plugin:window-state|save_window_state is not available");
}

}  // namespace
}  // namespace tolvy::shell
