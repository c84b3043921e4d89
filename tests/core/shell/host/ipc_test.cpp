// The host IPC layer: what the page may call besides the commands, the texts
// of refusals, the routing of granted operations, the command thread's order
// and the event queue both hosts deliver events through.
#include "shell/host/ipc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <mutex>

#include "shell/host/command_thread.h"
#include "shell/host/config.h"
#include "shell/host/embedded.h"
#include "shell/host/event_queue.h"
#include "shell/host/mime.h"
#include "support/catalogue_fixture.h"
#include "support/fake_platform.h"
#include "support/library.h"
#include "support/temp.h"
#include "support/wav_writer.h"

namespace tolvy::shell {
namespace {

using nlohmann::json;

// Sends calls shaped like the page's through handle_ipc and submit_ipc and compares the JSON
// answers with the traces left in a recording backend and a fake platform. Tests on the HostIpc
// fixture make one call at a time and wait for its answer. JobRig adds a database and scan state
// for calls that go through a CommandThread, and LongCommand blocks that thread so that the order
// of answers can be observed. The remaining tests check configuration, content policy, MIME types,
// the thread and the queue by themselves.
struct WindowCall {
  std::string op;
  json args;
};

// Each override stores its arguments under the mutex and answers at once, with no real window,
// dialog or drag behind it. Tests read the lists without the lock, so they do it after the answer
// they waited for has arrived.
class RecordingBackend : public HostBackend {
 public:
  Result<json> window_op(const std::string& op, const json& args) override {
    std::lock_guard<std::mutex> l(mutex);
    window_calls.push_back({op, args});
    return json("answered by the backend");
  }
  Result<std::string> message_box(const MessageBoxRequest& req) override {
    std::lock_guard<std::mutex> l(mutex);
    boxes.push_back(req);
    // An empty `pressed` stands for the OK button, whatever label the request gave it; a test sets
    // `pressed` to act as a click on another button.
    return pressed.empty() ? req.ok_label : pressed;
  }
  Status start_drag(const std::vector<std::string>& paths, const std::string& icon) override {
    std::lock_guard<std::mutex> l(mutex);
    drags.emplace_back(paths, icon);
    return {};
  }

  std::mutex mutex;
  std::vector<WindowCall> window_calls;
  std::vector<MessageBoxRequest> boxes;
  std::vector<std::pair<std::vector<std::string>, std::string>> drags;
  std::string pressed;
};

struct Reply {
  bool ok;
  json value;
};

class HostIpc : public testing::Test {
 protected:
  // Calls like the page does and waits for the one answer.
  Reply call(const std::string& name, json args = json::object()) {
    // A promise can only be moved, so the callback holds it through a shared_ptr; that keeps the
    // callback copyable and the promise alive as long as any copy of it.
    auto promise = std::make_shared<std::promise<Reply>>();
    auto future = promise->get_future();
    auto calls = std::make_shared<int>(0);
    handle_ipc(app, backend, name, commands::Payload{std::move(args)},
               [promise, calls](bool ok, std::string text) {
                 // Setting a promise twice throws, so just the first answer is stored. The text
                 // must be valid JSON, for refusals as well, because json::parse throws otherwise.
                 if ((*calls)++ == 0) promise->set_value({ok, json::parse(text)});
               });
    EXPECT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready) << name;
    return future.get();
  }

  test::FakePlatform platform;
  // Built from `platform`, so it has to be declared after it; members are constructed in
  // declaration order and destroyed in reverse.
  App app{platform};
  RecordingBackend backend;
};

TEST_F(HostIpc, UngrantedOperationsAreRefusedByTheAcl) {
  // The list includes names without an operation or even a plugin: the prefix plugin: alone is
  // enough to get the ACL text instead of the one for unknown commands.
  for (const char* name : {"plugin:window|close", "plugin:window|minimize", "plugin:window|set_fullscreen",
                           "plugin:window|destroy", "plugin:opener|open_path", "plugin:fs|read_file",
                           "plugin:shell|execute", "plugin:window", "plugin:"}) {
    Reply r = call(name);
    EXPECT_FALSE(r.ok) << name;
    EXPECT_EQ(r.value, std::string("Command ") + name + " not allowed by ACL");
  }
  // A refusal text alone would not show that nothing happened, so the backend must have seen no
  // call either.
  EXPECT_TRUE(backend.window_calls.empty());
}

TEST_F(HostIpc, UnknownCommandsAreNotFoundWithTheNameAsSent) {
  // Names are matched exactly: other case, camel case and a trailing space all miss. The empty
  // name leaves two spaces in the text, as it is inserted unchanged.
  for (const char* name : {"no_such_command", "GET_FILES", "getFiles", "get_files ", ""}) {
    Reply r = call(name);
    EXPECT_FALSE(r.ok) << name;
    EXPECT_EQ(r.value, std::string("Command ") + name + " not found");
  }
}

TEST_F(HostIpc, GrantedWindowAndWebViewOperationsReachTheBackend) {
  json title = {{"label", "main"}, {"value", "Tolvy [125%]"}};
  Reply r = call("plugin:window|set_title", title);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.value, "answered by the backend");
  Reply zoom = call("plugin:webview|set_webview_zoom", {{"label", "main"}, {"value", 1.25}});
  EXPECT_TRUE(zoom.ok);
  ASSERT_EQ(backend.window_calls.size(), 2u);
  EXPECT_EQ(backend.window_calls[0].op, "plugin:window|set_title");
  // The arguments arrive as the page sent them, label included; unpacking them is left to the
  // backend.
  EXPECT_EQ(backend.window_calls[0].args, title);
  EXPECT_EQ(backend.window_calls[1].op, "plugin:webview|set_webview_zoom");
}

TEST_F(HostIpc, TheGrantsResolveToTheOperationsOfEachPlugin) {
  const ResolvedPermissions& p = app_context().permissions;
  std::map<std::string, int> per_plugin;
  for (const auto& op : p.operations) {
    // The prefix plugin: has 7 characters. In plugin:window|close the bar is at index 13, so 13 -
    // 7 = 6 characters are cut out, giving window.
    per_plugin[op.substr(7, op.find('|') - 7)]++;
  }
  // The counts add up to the 110 checked below. A changed grant therefore alters one plugin's
  // number and the total, and both need updating together.
  std::map<std::string, int> expected = {
      {"app", 8},   {"dialog", 3}, {"drag", 1},  {"event", 4},     {"image", 5},         {"menu", 22},
      {"opener", 2}, {"path", 8},  {"resources", 1}, {"tray", 12}, {"webview", 5}, {"window-state", 3},
      {"window", 36}};
  EXPECT_EQ(per_plugin, expected);
  EXPECT_EQ(p.operations.size(), 110u);
  EXPECT_EQ(p.url_schemes, (std::set<std::string>{"http", "https", "mailto", "tel"}));
}

TEST_F(HostIpc, AnUnknownGrantFailsTheConfiguration) {
  // One unknown entry fails the whole list, and the error names that entry, so a misspelt grant
  // cannot silently shrink the permissions.
  auto r = resolve_permissions({"core:default", "core:window:allow-teleport"});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "unknown permission core:window:allow-teleport");
}

TEST_F(HostIpc, TheVersionIsTheConfiguredOne) {
  Reply r = call("plugin:app|version");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.value, "2026.10.3");
}

TEST_F(HostIpc, LinksOutsideTheOpenerScopeAreRefused) {
  // Besides schemes that are not granted, the list has an empty string and the bare word https: a
  // scheme name without a colon does not make a URL of that scheme.
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "ftp://example.org/", "", "https"}) {
    Reply r = call("plugin:opener|open_url", {{"url", url}});
    EXPECT_FALSE(r.ok) << url;
    EXPECT_EQ(r.value, std::string("Not allowed to open url ") + url);
  }
  // The URL itself is within the scope; naming a program to open it with is what gets the call
  // refused.
  Reply with = call("plugin:opener|open_url", {{"url", "https://example.org/"}, {"with", "firefox"}});
  EXPECT_FALSE(with.ok);
}

TEST_F(HostIpc, MessageBoxesAnswerWithThePressedLabel) {
  Reply ok = call("plugin:dialog|message",
                  {{"message", "Delete 3 files?"}, {"title", "Delete"}, {"kind", "warning"}, {"buttons", "OkCancel"}});
  EXPECT_TRUE(ok.ok);
  // `pressed` is still empty here, so the backend returns the OK label it was given, which is Ok
  // by default.
  EXPECT_EQ(ok.value, "Ok");
  backend.pressed = "Keep";
  // The nested braces build an object with the key OkCancelCustom and an array of two labels: the
  // first becomes the OK label and the second the cancel label.
  Reply custom = call("plugin:dialog|message",
                      {{"message", "Really?"}, {"buttons", {{"OkCancelCustom", {"Remove", "Keep"}}}}});
  EXPECT_EQ(custom.value, "Keep");
  ASSERT_EQ(backend.boxes.size(), 2u);
  EXPECT_EQ(backend.boxes[0].title, "Delete");
  EXPECT_EQ(backend.boxes[0].kind, "warning");
  EXPECT_EQ(backend.boxes[0].ok_label, "Ok");
  EXPECT_EQ(backend.boxes[0].cancel_label, "Cancel");
  EXPECT_EQ(backend.boxes[1].ok_label, "Remove");
  EXPECT_EQ(backend.boxes[1].cancel_label, "Keep");
  // A box without a message is refused, whatever else is given. This comes after the count of two
  // boxes, so it does not disturb it.
  EXPECT_FALSE(call("plugin:dialog|message", {{"title", "no message"}}).ok);
}

TEST_F(HostIpc, ResourcePathsResolveInsideTheResourceFolderOnly) {
  // Directory 11 resolves to resource_dir(). The path is joined below it, so a parent step and an
  // absolute path are both refused; 21 is refused although its path is harmless.
  Reply icon = call("plugin:path|resolve_directory", {{"directory", 11}, {"path", "icons/32x32.png"}});
  EXPECT_TRUE(icon.ok);
  EXPECT_EQ(icon.value, resource_dir() + "/icons/32x32.png");
  EXPECT_FALSE(call("plugin:path|resolve_directory", {{"directory", 11}, {"path", "../secret"}}).ok);
  EXPECT_FALSE(call("plugin:path|resolve_directory", {{"directory", 11}, {"path", "/etc/passwd"}}).ok);
  EXPECT_FALSE(call("plugin:path|resolve_directory", {{"directory", 21}, {"path", "x"}}).ok);
}

TEST_F(HostIpc, EventsEmittedByThePageReachTheHostButHostEventsCannotBeForged) {
  Reply a = call("plugin:event|listen", {{"event", "scan-done"}, {"handler", 0}});
  Reply b = call("plugin:event|listen", {{"event", "scan-done"}, {"handler", 0}});
  ASSERT_TRUE(a.ok && b.ok);
  // The answer to listen identifies the registration and not the event: the same event and handler
  // registered twice give two different values.
  EXPECT_NE(a.value, b.value);
  EXPECT_TRUE(call("plugin:event|emit", {{"event", "page-said"}, {"payload", {{"n", 1}}}}).ok);
  ASSERT_EQ(platform.events().size(), 1u);
  EXPECT_EQ(platform.events()[0].name, "page-said");
  EXPECT_EQ(json::parse(platform.events()[0].payload), json({{"n", 1}}));
  EXPECT_FALSE(call("plugin:event|emit", {{"event", "tolvy://dialog"}, {"payload", {{"id", 1}}}}).ok);
  EXPECT_FALSE(call("plugin:event|listen", {{"event", "bad name!"}}).ok);
  EXPECT_EQ(platform.events().size(), 1u);
}

TEST_F(HostIpc, DragsGoToTheBackendWithTheirFiles) {
  Reply r = call("plugin:drag|start_drag", {{"item", {"/a/Kick.wav", "/a/Snare.wav"}}, {"image", "/icon.png"}});
  EXPECT_TRUE(r.ok);
  ASSERT_EQ(backend.drags.size(), 1u);
  // The paths need not exist here, as the recording backend just stores them; what counts is that
  // their order and the separate icon path survive the call.
  EXPECT_EQ(backend.drags[0].first, (std::vector<std::string>{"/a/Kick.wav", "/a/Snare.wav"}));
  EXPECT_EQ(backend.drags[0].second, "/icon.png");
}

TEST(HostConfig, TheEmbeddedConfigurationDescribesTheMainWindow) {
  const AppContext& c = app_context();
  EXPECT_EQ(c.identity.identifier, "com.quenvar.tolvy");
  EXPECT_EQ(c.window.label, "main");
  EXPECT_EQ(c.window.url, "index.html");
  EXPECT_EQ(std::make_pair(c.window.width, c.window.height), std::make_pair(1200, 700));
  EXPECT_EQ(std::make_pair(c.window.min_width, c.window.min_height), std::make_pair(1120, 500));
  EXPECT_EQ(c.window.background, (std::array<std::uint8_t, 4>{26, 26, 26, 255}));
  // Compared as a whole vector, so an additional scope entry would fail the test as much as a
  // missing one.
  EXPECT_EQ(c.security.asset_scope, std::vector<std::string>{"**"});
  EXPECT_TRUE(window_granted(c, "main"));
  EXPECT_FALSE(window_granted(c, "other"));
  // A PNG file starts with a non-ASCII byte followed by the letters PNG, hence the substring from
  // index 1.
  EXPECT_EQ(c.window_icon_png.substr(1, 3), "PNG");
}

TEST(HostConfig, ValuesThatDoNotParseFailTheBuild) {
  auto config = json::parse(std::string(*host_file(kConfigFile)));
  auto capability = json::parse(std::string(*host_file(kCapabilityFile)));
  struct Case {
    const char* name;
    json config;
    json capability;
    std::string error;
  };
  // Each case starts as a copy of the embedded configuration and capability and then has one value
  // replaced through back(), so the expected error can have just one cause.
  std::vector<Case> cases;
  cases.push_back({"Version", config, capability, "version 2026.10 is not a semantic version"});
  cases.back().config["version"] = "2026.10";
  cases.push_back({"DevUrl", config, capability, "development URL not a url does not parse"});
  cases.back().config["build"]["devUrl"] = "not a url";
  cases.push_back({"WindowPattern", config, capability, "window pattern [main does not parse"});
  cases.back().capability["windows"] = {"[main"};
  for (const Case& c : cases) {
    auto r = parse_context(c.config.dump(), c.capability.dump(), "");
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
  }
  // The unchanged pair parses, which shows that the errors above come from the replaced values.
  EXPECT_TRUE(parse_context(config.dump(), capability.dump(), "").ok());
}

TEST(HostCsp, TheLoopbackPolicyNamesItsOwnOriginForIpcAndAssets) {
  // One origin is passed for both roles. It appears in connect-src for the calls and in media-src
  // for the assets, and the whole text is compared, so the order of the directives matters too.
  std::string origin = "http://127.0.0.1:4312";
  EXPECT_EQ(build_csp(app_context().security, CspOrigins{origin, origin}),
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' asset: data:; connect-src ipc: http://127.0.0.1:4312 asset:; "
            "media-src asset: http://127.0.0.1:4312 blob:");
}

TEST(HostMime, OneTableNamesThePageAndTheFilesTheAssetProtocolServes) {
  struct Case {
    const char* name;
    const char* path;
    const char* type;        // mime_type
    const char* file_asset;  // file_asset_mime: only passive types leave a local file
  };
  // The lookup ignores case and uses what follows the last dot of the last path component, so
  // drums.wav/kick has no extension. SVG keeps its type for the page but not as a local file,
  // since an SVG document can carry scripts.
  const Case cases[] = {
      {"page script", "/assets/index-DIMhp2P6.js", "text/javascript", "application/octet-stream"},
      {"entry document", "/index.html", "text/html", "application/octet-stream"},
      {"style sheet", "/assets/index-C1o2kFqA.css", "text/css", "application/octet-stream"},
      {"logo", "/tolvy-logo.svg", "image/svg+xml", "application/octet-stream"},
      {"icon", "/assets/app-icon-DnGO6TE1.png", "image/png", "image/png"},
      {"sample in capitals", "/music/Kick.WAV", "audio/wav", "audio/wav"},
      {"wave spelled out", "/music/Pad.Wave", "audio/wav", "audio/wav"},
      {"other audio", "/music/loop.flac", "audio/flac", "audio/flac"},
      {"only the last extension", "/music/kick.wav.bak", "application/octet-stream", "application/octet-stream"},
      {"a dot in a folder name", "/music/drums.wav/kick", "application/octet-stream", "application/octet-stream"},
      {"no extension", "/etc/hostname", "application/octet-stream", "application/octet-stream"},
      {"bare name", "bridge.js", "text/javascript", "application/octet-stream"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mime_type(c.path), c.type) << c.name;
    EXPECT_EQ(file_asset_mime(c.path), c.file_asset) << c.name;
  }
}

TEST(HostMime, TextTypesCarryTheirCharset) {
  // SVG is XML text and gets a charset although its type starts with image/; the binary types pass
  // through unchanged.
  const std::pair<const char*, const char*> cases[] = {
      {"text/html", "text/html; charset=utf-8"},
      {"text/javascript", "text/javascript; charset=utf-8"},
      {"application/json", "application/json; charset=utf-8"},
      {"image/svg+xml", "image/svg+xml; charset=utf-8"},
      {"image/png", "image/png"},
      {"audio/wav", "audio/wav"},
  };
  for (const auto& [mime, header] : cases) EXPECT_EQ(content_type(mime), header) << mime;
}

// What the calls through the hosts' command path (submit_ipc) need: a real
// library and job state. It lives until the process ends, as the detached
// job threads may still touch it after their last event.
struct JobRig {
  test::TempDir dir;
  test::FakePlatform platform;
  App app{platform};
  RecordingBackend backend;
  std::shared_ptr<AppDb> db = test::make_app_db();
  std::shared_ptr<ScanState> scan = std::make_shared<ScanState>();
  std::string root = (dir / "Samples").string();
  std::int64_t folder = 0;

  // The database and the scan state are registered before any call can be submitted, since
  // commands find them through the app state.
  JobRig() {
    (void)app.state.manage(db);
    (void)app.state.manage(scan);
    // The lock is held until the constructor returns. The row id it yields is what the jobs later
    // pass as folderId.
    auto g = db->lock();
    folder = test::insert_folder(g->conn(), root);
  }
  // Sends a call as the page does; its answer goes to `reply` when given.
  void submit(CommandThread& thread, const std::string& name, json args,
              std::shared_ptr<std::promise<Reply>> reply = nullptr) {
    submit_ipc(thread, app, backend, name, commands::Payload{std::move(args)},
               [reply](bool ok, std::string text) {
                 if (reply) reply->set_value({ok, json::parse(text)});
               });
  }
  // Removes the file rows and leaves the folder row, so `folder` stays valid and a later count
  // shows just what the next scan stored.
  void forget_files() {
    auto g = db->lock();
    ASSERT_TRUE(g->conn().execute_batch("DELETE FROM files").ok());
  }
  std::int64_t stored_files() {
    auto g = db->lock();
    auto st = g->conn().prepare("SELECT COUNT(*) FROM files");
    EXPECT_TRUE(st->step().value());
    return st->get_i64(0).value();
  }
  // The payload of the `nth` (from 1) event of this name, once it was sent.
  json nth_event(const std::string& name, int nth) {
    // Events are counted from the start of the rig and are not cleared between jobs, so callers
    // pass a running number. A missing event fails the expectation and yields a null value.
    EXPECT_TRUE(platform.wait_for(name, nth)) << name << " #" << nth;
    int seen = 0;
    for (const auto& e : platform.events()) {
      if (e.name == name && ++seen == nth) return json::parse(e.payload);
    }
    return {};
  }
};

// The vector holds pointers, so references handed out earlier stay valid when it grows, and a rig
// outlives the test that asked for it.
JobRig& new_job_rig() {
  static std::vector<std::unique_ptr<JobRig>> rigs;
  rigs.push_back(std::make_unique<JobRig>());
  return *rigs.back();
}

// Holds the command thread, as a long command (a 100,000-row list, a slow
// folder listing) does, until released.
struct LongCommand {
  std::promise<void> release;
  explicit LongCommand(CommandThread& thread) {
    // The task gets its own copy of a shared_future and so does not refer to this struct. If a
    // test returns early, the promise is destroyed unset, which also makes the future ready and
    // ends the wait.
    std::shared_future<void> released = release.get_future().share();
    thread.post([released] { released.wait(); });
  }
};

// A cancel reaches the running job while a long command holds the command
// thread: it is answered on arrival; every other call keeps its place.
TEST(HostCommandPath, CancelIsAnsweredWhileALongCommandHoldsTheCommandThread) {
  JobRig& rig = new_job_rig();
  auto queued = std::make_shared<std::promise<Reply>>();
  auto cancelled = std::make_shared<std::promise<Reply>>();
  CommandThread thread;
  // Declared after the thread, so it is destroyed first: a failed assertion then lets the blocked
  // task go before the thread's own destructor runs.
  LongCommand busy(thread);
  // An unknown command has no effect besides its answer, which makes it a plain marker for a call
  // that keeps its place in the queue.
  rig.submit(thread, "no_such_command", json::object(), queued);
  rig.submit(thread, "cancel_scan", json::object(), cancelled);

  auto answer = cancelled->get_future();
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  Reply r = answer.get();
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.value.is_null());
  // The answer alone could be given without doing anything; the flag shows that the cancel has
  // reached the scan state while the thread is still blocked.
  EXPECT_TRUE(rig.scan->cancel->load());
  auto other = queued->get_future();
  // A wait of zero just looks: the call sent earlier is still unanswered, so the cancel overtook
  // it and did not merely follow it.
  EXPECT_EQ(other.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

  busy.release.set_value();
  ASSERT_EQ(other.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  Reply o = other.get();
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.value, "Command no_such_command not found");
}

// The page starts a job, lists folders (each listing slow behind a long
// command) and presses Cancel: the cancel, answered at once, stops the job
// whose start still waited in the queue, however many calls lie between;
// the job the page starts next runs whole.
TEST(HostCommandPath, ACancelStopsTheJobSentBeforeItAndNotTheNext) {
  JobRig& rig = new_job_rig();
  constexpr int kFiles = 6;
  for (int i = 0; i < kFiles; ++i) {
    // Long enough to be a tempo candidate; no digits, so no tempo from the name.
    const std::string name(1, static_cast<char>('a' + i));
    test::write_wav(rig.root + "/take_" + name + ".wav", test::pcm16(test::silence(16000, 1), 1, 8000));
  }
  struct Job {
    const char* name;
    std::string start;
    json args;
    std::string done;
  };
  // The order matters. The whole run of the rescan leaves six rows in the database, and the tempo
  // job, which does not clear them, counts on those six as its total.
  const Job jobs[] = {
      {"scan", "scan_folder", {{"folderId", rig.folder}}, "scan-done"},
      {"rescan of one folder", "rescan_folder", {{"folderId", rig.folder}, {"path", rig.root}}, "scan-done"},
      {"tempo estimation", "estimate_tempo_area", {{"root", rig.root}}, "tempo-done"},
  };
  // The two scan jobs share one event name. Scan takes scan-done 1 and 2, rescan takes 3 and 4,
  // and the tempo job takes tempo-done 1 and 2.
  int scans_done = 0;
  int tempos_done = 0;
  for (const Job& job : jobs) {
    int& done_count = job.done == "scan-done" ? scans_done : tempos_done;
    if (job.done == "scan-done") rig.forget_files();  // each scan starts from an empty list
    {
      // This block ends the blocked thread before the second run creates a fresh one, so nothing
      // left in the queue can mix with it.
      CommandThread thread;
      LongCommand busy(thread);
      auto started = std::make_shared<std::promise<Reply>>();
      auto cancelled = std::make_shared<std::promise<Reply>>();
      rig.submit(thread, job.start, job.args, started);
      for (int i = 0; i < 4; ++i) rig.submit(thread, "get_subdirs", {{"path", rig.root}});
      rig.submit(thread, "cancel_scan", json::object(), cancelled);
      // The cancel must be answered before the release. Waiting for it afterwards would also
      // succeed if it had simply taken its turn in the queue.
      ASSERT_EQ(cancelled->get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready) << job.name;
      busy.release.set_value();
      auto start = started->get_future();
      ASSERT_EQ(start.wait_for(std::chrono::seconds(30)), std::future_status::ready) << job.name;
      // Being cancelled is not a failure of the start: the command still answers ok, and the
      // outcome is told by the done event.
      EXPECT_TRUE(start.get().ok) << job.name;
      const json stopped = rig.nth_event(job.done, ++done_count);
      if (job.done == "tempo-done") {
        EXPECT_EQ(stopped["cancelled"], true) << job.name;
        // Nothing was processed, yet the total is 6: the job did find its candidates and stopped
        // before the first one.
        EXPECT_EQ(stopped["processed"], 0) << job.name;
        EXPECT_EQ(stopped["total"], kFiles) << job.name;
      } else {
        EXPECT_EQ(rig.stored_files(), 0) << job.name << ": the cancelled scan stored nothing";
      }
    }
    // The next job, sent after the cancel, runs whole.
    CommandThread thread;
    // No cancel is sent here, so a cancel flag left over from the first run would show as a
    // stopped job or as missing files.
    rig.submit(thread, job.start, job.args);
    const json whole = rig.nth_event(job.done, ++done_count);
    if (job.done == "tempo-done") {
      EXPECT_EQ(whole["cancelled"], false) << job.name;
      EXPECT_EQ(whole["processed"], kFiles) << job.name;
    } else {
      EXPECT_EQ(whole["failed"], false) << job.name;
      EXPECT_EQ(rig.stored_files(), kFiles) << job.name;
    }
    // Nothing waits between the done event and this check, so the running flag has to be down by
    // the time the event is out.
    EXPECT_FALSE(rig.scan->running->load()) << job.name;
  }
}

TEST(CommandThread, RunsTasksInTheOrderTheyWerePosted) {
  constexpr int kTasks = 500;
  // Declared outside the block, as is `done`, so that both outlive the thread whose tasks refer to
  // them.
  std::vector<int> order;
  std::promise<void> done;
  {
    CommandThread thread;
    for (int i = 0; i < kTasks; ++i) {
      thread.post([&order, i] {
        if (i == 7) throw std::runtime_error("a failing command");  // the thread goes on
        order.push_back(i);
      });
    }
    // Posted last, so once it has run, the 500 tasks before it have had their turn; no sleeping or
    // polling is needed.
    thread.post([&done] { done.set_value(); });
    ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  }
  // Task 7 throws before it stores its number, which leaves 499 entries. Strictly rising values
  // then rule out both a swap and a repeat.
  ASSERT_EQ(order.size(), static_cast<std::size_t>(kTasks - 1));
  for (std::size_t i = 1; i < order.size(); ++i) EXPECT_LT(order[i - 1], order[i]);
}

TEST(CommandThread, OneTaskAtATime) {
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  std::promise<void> done;
  {
    CommandThread thread;
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t) {
      posters.emplace_back([&] {
        for (int i = 0; i < 50; ++i) {
          thread.post([&] {
            // The counter is raised on entry and lowered on exit, so a second task running at the
            // same time would see 2, and `most` would keep it.
            int now = ++inside;
            most = std::max(most.load(), now);
            --inside;
          });
        }
      });
    }
    // Joining the four posters first puts all 200 tasks in the queue before the final one, so its
    // signal means that they are finished.
    for (auto& p : posters) p.join();
    thread.post([&done] { done.set_value(); });
    ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  }
  EXPECT_EQ(most.load(), 1);
}

TEST(EventQueue, EveryReaderGetsEveryEventInOrder) {
  EventQueue q;
  auto a = q.attach();
  auto b = q.attach();
  for (int i = 0; i < 100; ++i) q.push("scan-progress", std::to_string(i));
  // Reader a empties its share before b takes anything, and b still gets all 100: a take uses up
  // events for one reader and not for the others.
  for (auto reader : {a, b}) {
    auto got = q.take(reader, std::chrono::milliseconds(0));
    ASSERT_EQ(got.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(got[i].payload_json, std::to_string(i));
  }
  // Events handed out once are not repeated to the same reader.
  EXPECT_TRUE(q.take(a, std::chrono::milliseconds(0)).empty());
}

TEST(EventQueue, AReaderThatComesLateGetsTheNewestKeptEvents) {
  // The queue keeps three events while nobody is attached, so 0 and 1 make way and 2, 3 and 4
  // remain, oldest first.
  EventQueue q(3);
  for (int i = 0; i < 5; ++i) q.push("tempo-progress", std::to_string(i));
  auto reader = q.attach();
  auto got = q.take(reader, std::chrono::milliseconds(0));
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got.front().payload_json, "2");
  EXPECT_EQ(got.back().payload_json, "4");
}

TEST(EventQueue, PushingNeverWaitsForAReader) {
  EventQueue q;
  auto reader = q.attach();
  std::thread producer([&] {
    for (int i = 0; i < 10000; ++i) q.push("scan-progress", "{}");
  });
  // The join comes before the first take. If push waited for room or for a reader, this line would
  // hang.
  producer.join();  // finishes although nobody read yet
  std::size_t total = 0;
  while (total < 10000) {
    auto got = q.take(reader, std::chrono::seconds(5));
    // An empty result after five seconds means that events were lost; stopping here keeps the loop
    // from running on without an end.
    ASSERT_FALSE(got.empty());
    total += got.size();
  }
  EXPECT_EQ(total, 10000u);
}

}  // namespace
}  // namespace tolvy::shell
