// The loopback host's simulated window: sizes read and set in one unit, the
// minimum size kept inside the work area, and the resize and move events.
#include "shell/http/window_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace tolvy::shell::http {
namespace {

using nlohmann::json;

// The label must match the one `Fixture::call` sends. The default 1200x700 lies above the 1120x500
// minimum, so tests that keep the defaults do not start at that limit.
WindowConfig config(int width = 1200, int height = 700) {
  WindowConfig c;
  c.label = "main";
  c.title = "Tolvy";
  c.width = width;
  c.height = height;
  c.min_width = 1120;
  c.min_height = 500;
  c.theme = "Dark";
  return c;
}

// The model's callback captures `this` and appends to `events`, so `events` is declared before
// `model`: it exists before the model can announce anything and outlives it. A copied fixture's
// model would still write into the original's vector.
struct Fixture {
  std::vector<std::pair<std::string, std::string>> events;
  WindowModel model;

  explicit Fixture(Rect work = WindowModel::kWorkArea, WindowConfig c = config())
      : model(c, [this](const std::string& e, const std::string& p) { events.emplace_back(e, p); },
              WindowModel::kMonitor, work) {}

  // Sends an operation that must succeed. A null `value` leaves the key out altogether, as the
  // getters need. A refusal is recorded as a non-fatal failure and gives null json, on which the
  // number conversions in `rect` then throw.
  json call(const std::string& name, json value = nullptr) {
    json args = {{"label", "main"}};
    if (!value.is_null()) args["value"] = value;
    auto r = model.op(name, args);
    EXPECT_TRUE(r.ok()) << name << ": " << (r.ok() ? "" : r.error());
    return r.ok() ? r.value() : json();
  }
  Rect rect() {
    json s = call("plugin:window|outer_size");
    json p = call("plugin:window|outer_position");
    return Rect{p["x"], p["y"], s["width"], s["height"]};
  }
  // Growing moves first, so the larger size is applied from the new top-left corner; shrinking
  // sizes first and moves afterwards. The position is sent only when it differs, the size every
  // time, even when unchanged.
  void set_rect_like_the_page(const Rect& next, bool grow) {
    Rect now = rect();
    bool moved = next.x != now.x || next.y != now.y;
    json pos = {{"Physical", {{"x", next.x}, {"y", next.y}}}};
    json size = {{"Physical", {{"width", next.width}, {"height", next.height}}}};
    if (grow && moved) call("plugin:window|set_position", pos);
    call("plugin:window|set_size", size);
    if (!grow && moved) call("plugin:window|set_position", pos);
  }
};

// The page's own rule: scale around the bottom-right corner, inside the work area.
Rect scaled(const Rect& r, double ratio, const Rect& work) {
  // Rounds halves up, then caps at the work area: a height of 620 at ratio 1.1 becomes 682.
  int w = std::min(static_cast<int>(std::floor(r.width * ratio + 0.5)), work.width);
  int h = std::min(static_cast<int>(std::floor(r.height * ratio + 0.5)), work.height);
  // Keeps the right edge where it was unless the work area forbids it: x 700 and width 1200 end at
  // 1900, so a width of 1320 puts x at 580. The cap on `w` above also keeps the upper bound of the
  // clamp from falling below the lower one, which `std::clamp` requires.
  int x = std::clamp(r.x + r.width - w, work.x, work.x + work.width - w);
  int y = std::clamp(r.y + r.height - h, work.y, work.y + work.height - h);
  return Rect{x, y, w, h};
}

TEST(WindowModel, ReadingTheOuterSizeAndSettingItAgainChangesNothing) {
  Fixture f;
  Rect start = f.rect();
  // Nothing moves here, so each round sends only `set_size` with the numbers just read. Reading
  // and setting in different units would add up over ten rounds.
  for (int i = 0; i < 10; ++i) {
    Rect r = f.rect();
    f.set_rect_like_the_page(r, true);
  }
  Rect end = f.rect();
  EXPECT_EQ(end.x, start.x);
  EXPECT_EQ(end.y, start.y);
  EXPECT_EQ(end.width, start.width);
  EXPECT_EQ(end.height, start.height);
}

TEST(WindowModel, TenScaleStepsUpAndTenDownReturnToTheStartWithinOnePixel) {
  const double steps[] = {0.8, 0.9, 1, 1.1, 1.25, 1.5};
  Fixture f;
  // Room to grow up and to the left to 150 % without meeting the work area's edge.
  f.call("plugin:window|set_size", {{"Physical", {{"width", 1200}, {"height", 620}}}});
  // The right and bottom edges are now at 1900 and 1020. At 150 % the window is 1800x930, which
  // puts its corner at 100, 90.
  f.call("plugin:window|set_position", {{"Physical", {{"x", 700}, {"y", 400}}}});
  Rect start = f.rect();
  int at = 2;  // 100 %
  auto step = [&](int to) {
    // Steps past either end stop here: of the first ten steps up from index 2, three change the
    // scale and seven return early.
    to = std::clamp(to, 0, 5);
    if (to == at) return;
    double ratio = steps[to] / steps[at];
    // As the page does: the geometry is read before the scaled minimum is
    // set (a minimum that grows the window must not be scaled again), then
    // the new geometry is applied.
    Rect target = scaled(f.rect(), ratio, WindowModel::kWorkArea);
    // Going from 100 % to 110 % raises the minimum width to 1232, above the current 1200. A
    // rectangle read after this call could be scaled from 1232 to 1355 instead of from 1200 to
    // 1320.
    f.call("plugin:window|set_min_size", {{"Logical", {{"width", 1120 * steps[to]}, {"height", 500 * steps[to]}}}});
    f.set_rect_like_the_page(target, ratio > 1);
    at = to;
  };
  for (int i = 0; i < 10; ++i) step(at + 1);
  EXPECT_EQ(at, 5);
  for (int i = 0; i < 10; ++i) step(at - 1);
  // A second full sweep between 80 % and 150 % gives rounding errors a chance to pile up, since
  // each step scales the already rounded result of the one before.
  for (int i = 0; i < 10; ++i) step(at + 1);
  for (int i = 0; i < 10; ++i) step(at - 1);
  // A jump over two steps at once, from 80 % straight to 100 %, a ratio of 1.25.
  step(2);
  step(3);
  step(2);
  Rect end = f.rect();
  EXPECT_LE(std::abs(end.x - start.x), 1);
  EXPECT_LE(std::abs(end.y - start.y), 1);
  EXPECT_LE(std::abs(end.width - start.width), 1);
  EXPECT_LE(std::abs(end.height - start.height), 1);
}

TEST(WindowModel, TheMinimumSizeNeverExceedsTheWorkArea) {
  struct Case {
    const char* name;
    Rect work;
    int asked_w, asked_h, min_w, min_h;
  };
  // Each axis is capped on its own: in the third case 1680 fits into 1920 and stays, while 750 is
  // cut to 700. The first asks for 150 % of 1120x500. Compact mode asks for less than the
  // configured minimum, so the minimum must also be able to go down.
  const Case cases[] = {
      {"150 % on a small laptop screen", {0, 0, 1366, 728}, 1680, 750, 1366, 728},
      {"125 % fits in full HD", {0, 0, 1920, 1040}, 1400, 625, 1400, 625},
      {"only the height is too large", {0, 24, 1920, 700}, 1680, 750, 1680, 700},
      {"compact mode", {0, 0, 1366, 728}, 220, 220, 220, 220},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(c.work, config(1000, 600));
    f.call("plugin:window|set_min_size", {{"Logical", {{"width", c.asked_w}, {"height", c.asked_h}}}});
    WindowState s = f.model.state();
    EXPECT_EQ(s.min_width, c.min_w);
    EXPECT_EQ(s.min_height, c.min_h);
    // The window grew to the minimum, never past the screen.
    EXPECT_LE(s.rect.width, c.work.width);
    EXPECT_LE(s.rect.height, c.work.height);
    EXPECT_GE(s.rect.width, std::min(c.min_w, 1000));
  }
}

TEST(WindowModel, AWindowLargerThanTheWorkAreaStartsInsideIt) {
  // The work area wins over the configured minimum too: 1024 is narrower than the minimum width of
  // 1120. A window that fills the area exactly can only sit at its origin.
  Fixture f(Rect{0, 0, 1024, 700}, config(1200, 760));
  Rect r = f.rect();
  EXPECT_EQ(r.width, 1024);
  EXPECT_EQ(r.height, 700);
  EXPECT_EQ(r.x, 0);
  EXPECT_EQ(r.y, 0);
}

TEST(WindowModel, SizeAndPlaceChangesAreAnnouncedInOrder) {
  Fixture f;
  f.call("plugin:window|set_position", {{"Physical", {{"x", 10}, {"y", 20}}}});
  f.call("plugin:window|set_size", {{"Physical", {{"width", 1300}, {"height", 720}}}});
  f.call("plugin:window|set_size", {{"Physical", {{"width", 1300}, {"height", 720}}}});  // no change, no event
  // Stops the test before the indexing below if an event is missing. The payloads are compared as
  // parsed json, so key order and spacing in the text do not matter.
  ASSERT_EQ(f.events.size(), 2u);
  EXPECT_EQ(f.events[0].first, kMoveEvent);
  EXPECT_EQ(json::parse(f.events[0].second), json({{"x", 10}, {"y", 20}}));
  EXPECT_EQ(f.events[1].first, kResizeEvent);
  EXPECT_EQ(json::parse(f.events[1].second), json({{"width", 1300}, {"height", 720}}));
}

TEST(WindowModel, MaximizeFillsTheWorkAreaAndUnmaximizeRestores) {
  // The area starts at y 30 and is 870 high, so a window maximized to the whole 1920x1080 monitor
  // would fail the checks on `max`.
  Fixture f(Rect{0, 30, 1600, 870});
  Rect before = f.rect();
  f.call("plugin:window|maximize");
  EXPECT_TRUE(f.call("plugin:window|is_maximized").get<bool>());
  Rect max = f.rect();
  EXPECT_EQ(max.y, 30);
  EXPECT_EQ(max.height, 870);
  f.call("plugin:window|unmaximize");
  Rect after = f.rect();
  EXPECT_EQ(after.x, before.x);
  EXPECT_EQ(after.width, before.width);
  EXPECT_FALSE(f.call("plugin:window|is_maximized").get<bool>());
}

TEST(WindowModel, TitleZoomAndPinAreKept) {
  Fixture f;
  f.call("plugin:window|set_title", "Tolvy [125%]");
  f.call("plugin:webview|set_webview_zoom", 1.25);
  f.call("plugin:window|set_always_on_top", true);
  // The title is read back through the operation the page would use; zoom and pin are read from
  // the model's state.
  EXPECT_EQ(f.call("plugin:window|title"), "Tolvy [125%]");
  WindowState s = f.model.state();
  EXPECT_DOUBLE_EQ(s.zoom, 1.25);
  EXPECT_TRUE(s.always_on_top);
}

TEST(WindowModel, RefusesAnotherWindowAndUnknownOperations) {
  Fixture f;
  // Calls `op` directly, because `call` always sends the label "main" and counts a refusal as a
  // test failure.
  auto other = f.model.op("plugin:window|set_title", {{"label", "other"}, {"value", "x"}});
  EXPECT_FALSE(other.ok());
  auto unknown = f.model.op("plugin:window|close", {{"label", "main"}});
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), "plugin:window|close is not available");
  auto zoom = f.model.op("plugin:webview|set_webview_zoom", {{"label", "main"}, {"value", 0}});
  EXPECT_FALSE(zoom.ok());
  // The title from `config` is still there, so the request for the other window did not reach this
  // one.
  EXPECT_EQ(f.model.state().title, "Tolvy");
}

TEST(WindowModel, ToggleMaximizeFlipsAndABadArgumentChangesNothing) {
  Fixture f;
  Rect before = f.rect();
  f.call("plugin:window|internal_toggle_maximize");
  EXPECT_TRUE(f.call("plugin:window|is_maximized").get<bool>());
  f.call("plugin:window|internal_toggle_maximize");
  EXPECT_FALSE(f.call("plugin:window|is_maximized").get<bool>());
  Rect after = f.rect();
  EXPECT_EQ(after.width, before.width);
  EXPECT_EQ(after.x, before.x);
  // Counted after the two toggles, so that only events from the bad request below could change the
  // number.
  const std::size_t announced = f.events.size();
  // Only the width is negative. The request must be refused as a whole, with no event and the
  // width as before.
  auto bad = f.model.op("plugin:window|set_size", {{"label", "main"}, {"value", {{"Physical", {{"width", -5}, {"height", 10}}}}}});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "value: a size cannot be negative");
  EXPECT_EQ(f.events.size(), announced);
  EXPECT_EQ(f.rect().width, before.width);
}

TEST(WindowModel, AnswersTheMonitorAndTheStateFileButKeepsNoState) {
  Fixture f;
  // Sent without any point, and the answer must equal that of `current_monitor`: the model is
  // given a single monitor.
  json monitor = f.call("plugin:window|monitor_from_point");
  EXPECT_EQ(monitor["size"], json({{"width", 1920}, {"height", 1080}}));
  EXPECT_EQ(monitor, f.call("plugin:window|current_monitor"));
  EXPECT_EQ(f.call("plugin:window-state|filename"), ".window-state.json");
  auto save = f.model.op("plugin:window-state|save_window_state", {{"label", "main"}});
  ASSERT_FALSE(save.ok());
  EXPECT_EQ(save.error(), "plugin:window-state|save_window_state is not available");
}

}  // namespace
}  // namespace tolvy::shell::http
