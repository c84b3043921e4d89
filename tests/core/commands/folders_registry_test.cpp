// add_folder and get_folders through the dispatcher, with the recording
// platform's scripted folder picker.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "commands/dispatch.h"
#include "support/async_answer.h"
#include "support/fake_platform.h"
#include "support/library.h"
#include "support/temp.h"

namespace tolvy::commands {
namespace {

// A picker that says when it was opened, so a test can act while it is open.
class SignallingPlatform : public test::FakePlatform {
 public:
  // The flag is set under the mutex and the waiter is woken after it is released; only then does
  // the scripted answer follow.
  std::optional<std::string> pick_folder() override {
    {
      std::lock_guard<std::mutex> l(m_);
      opened_ = true;
    }
    cv_.notify_all();
    return FakePlatform::pick_folder();
  }
  // Waiting on the flag means that an opening before this call is not lost. The time limit turns a
  // picker that never opens into a failed test instead of a hang. The flag is never reset, so only
  // the first opening can be awaited.
  bool wait_opened() {
    std::unique_lock<std::mutex> l(m_);
    return cv_.wait_for(l, std::chrono::seconds(30), [this] { return opened_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool opened_ = false;
};

class AddFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // The commands are reached through the dispatcher, so the database must be registered in the
    // app's state before the first call.
    app_.state.manage<AppDb>(db_);
    for (const char* rel : {"Samples/Drums", "Samples/Bass/808"}) std::filesystem::create_directories(tmp_ / rel);
    test::write_file(tmp_ / "Samples/kick.wav", "x");
  }

  // The real folder below the temporary one.
  std::string at(const std::string& rel) const { return (tmp_ / rel).string(); }

  // The answer may arrive after invoke_handler has returned, so the helper waits for it and then
  // checks that exactly one came.
  std::shared_ptr<test::AsyncAnswer> add() {
    auto a = std::make_shared<test::AsyncAnswer>();
    EXPECT_TRUE(invoke_handler(app_, "add_folder", Payload{}, a->responder()));
    EXPECT_TRUE(a->wait());
    EXPECT_EQ(a->answers, 1);
    return a;
  }

  // The callback writes to a local by reference and nothing waits for it, so this relies on
  // get_folders answering before invoke_handler returns.
  std::string folders_json() {
    std::string text;
    EXPECT_TRUE(invoke_handler(app_, "get_folders", Payload{nlohmann::json::object()},
                               [&](bool ok, std::string t) {
                                 EXPECT_TRUE(ok) << t;
                                 text = std::move(t);
                               }));
    return text;
  }

  test::TempDir tmp_;
  SignallingPlatform platform_;
  App app_{platform_};
  std::shared_ptr<AppDb> db_ = test::make_app_db();
};

// No folder is scripted, which the fake picker treats as a cancelled dialog. That is a success
// with null, not an error.
TEST_F(AddFolder, CancelAnswersNullAndTouchesNothing) {
  auto a = add();
  EXPECT_TRUE(a->ok);
  EXPECT_EQ(a->text, "null");
  EXPECT_EQ(folders_json(), "[]");
}

TEST_F(AddFolder, PickedFoldersAreRegistered) {
  const std::string s = at("Samples");
  // One pick is used per add. Drums and Bass become sources 1 and 2; Samples becomes 3 and absorbs
  // both; Bass/808 then lies inside 3; and Samples a second time is refused. The trailing slash on
  // Drums must not reach the stored path.
  platform_.picked_folders = {s + "/Drums/", s + "/Bass", s, s + "/Bass/808", s};
  EXPECT_EQ(add()->text, R"({"kind":"added","folderId":1,"absorbed":[]})");
  EXPECT_EQ(add()->text, R"({"kind":"added","folderId":2,"absorbed":[]})");
  // The absorbed sources come in path order, Bass before Drums, although Drums was added first.
  EXPECT_EQ(add()->text, R"({"kind":"added","folderId":3,"absorbed":[")" + s + R"(/Bass",")" + s + R"(/Drums"]})");
  EXPECT_EQ(add()->text, R"({"kind":"inside","folderId":3,"rootPath":")" + s + R"(","path":")" + s + R"(/Bass/808"})");
  auto refused = add();
  EXPECT_FALSE(refused->ok);
  EXPECT_EQ(refused->text, R"("This folder is already added")");

  const std::string list = folders_json();
  // Searching backwards from position 0 can only match at the start, so this is a prefix test that
  // stops before the changing added_at value.
  EXPECT_EQ(list.rfind(R"([{"id":3,"path":")" + s + R"(","added_at":)", 0), 0u) << list;
  EXPECT_EQ(nlohmann::json::parse(list).size(), 1u);
}

// Whatever the host's picker answered, only an existing folder named by its
// absolute path is stored; anything else fails the pick and stores nothing.
TEST_F(AddFolder, APickThatIsNoAbsoluteFolderFailsAndStoresNothing) {
  // The explicit length is needed because a string built from the bare literal would end at its
  // first NUL. The expected message shows that character as a visible \0.
  const std::string nul = at("Samples") + std::string("\0/x", 3);
  struct Row {
    const char* name;
    std::string picked;
    std::string error;
  };
  const std::vector<Row> rows = {
      {"relative", "Samples/Drums", "The path must be absolute: Samples/Drums"},
      {"dot relative", "./Samples", "The path must be absolute: ./Samples"},
      {"NUL", nul, "The path must not contain a NUL character: " + at("Samples") + "\\0/x"},
      {"does not exist", at("Nowhere"), "The chosen folder does not exist or is not a folder: " + at("Nowhere")},
      {"a file", at("Samples/kick.wav"),
       "The chosen folder does not exist or is not a folder: " + at("Samples/kick.wav")},
      {"'..' component", at("Samples/Drums/../Bass"),
       "The path must not contain '.' or '..' components: " + at("Samples/Drums/../Bass")},
  };
  for (const auto& r : rows) {
    platform_.picked_folders = {r.picked};
    auto a = add();
    EXPECT_FALSE(a->ok) << r.name;
    // The error is sent as a JSON string, so it is parsed before being compared with the plain
    // text.
    EXPECT_EQ(nlohmann::json::parse(a->text), r.error) << r.name;
  }
  EXPECT_EQ(folders_json(), "[]");
}

TEST_F(AddFolder, ThePickerIsShownWithoutTheLock) {
  platform_.picked_folders = {at("Samples")};
  auto a = std::make_shared<test::AsyncAnswer>();
  {
    auto held = db_->lock();
    ASSERT_TRUE(held.ok());
    ASSERT_TRUE(invoke_handler(app_, "add_folder", Payload{}, a->responder()));
    // The picker opens although the library is locked; the registration
    // waits for the lock.
    ASSERT_TRUE(platform_.wait_opened());
  }
  // Reached only after the guard above has gone out of scope; waiting for the answer while still
  // holding the lock would never end.
  ASSERT_TRUE(a->wait());
  EXPECT_EQ(a->text, R"({"kind":"added","folderId":1,"absorbed":[]})");
}

TEST_F(AddFolder, PoisonedLockIsMetAfterThePicker) {
  platform_.picked_folders = {at("Samples")};
  db_->poison();
  auto a = add();
  EXPECT_FALSE(a->ok);
  EXPECT_EQ(a->text, R"("poisoned lock: another task failed inside")");
  // The picker was opened once even though the lock was already poisoned, so the lock is taken
  // only after the user has chosen.
  EXPECT_EQ(platform_.picker_calls, 1);
}

}  // namespace
}  // namespace tolvy::commands
