// Asking a running instance to raise its window: only a process of the same
// user gets through, the address lives in a folder of ours, and a flood of
// requests raises the window once.
#include "shell/linux/raise_signal.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>

#include "support/temp.h"

namespace tolvy::shell {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;
constexpr std::chrono::hours kNoSecondRaise{1};

// A main context of the test's own, pushed as the thread default, so the
// listener posts its raises there.
class OwnContext {
 public:
  OwnContext() : context_(g_main_context_new()) { g_main_context_push_thread_default(context_); }
  ~OwnContext() {
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }
  // Runs what was posted so far.
  void drain() {
    while (g_main_context_pending(context_)) g_main_context_iteration(context_, FALSE);
  }

 private:
  GMainContext* context_;
};

// Connects to `path` as it stands; true when the listener took the request.
bool knock(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size());
  char answer = 0;
  const bool taken = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 &&
                     ::recv(fd, &answer, 1, 0) == 1;
  ::close(fd);
  return taken;
}

class RaiseSignal : public ::testing::Test {
 protected:
  test::TempDir runtime_;
  test::ScopedEnv env_{"XDG_RUNTIME_DIR", runtime_.str()};
  fs::path library_ = runtime_ / "data/Tolvy";
};

TEST_F(RaiseSignal, TheAddressIsInAFolderOfOursAndAFloodRaisesOnce) {
  OwnContext context;
  int raises = 0;
  ASSERT_TRUE(listen_for_raise(library_, [&] { ++raises; }, kNoSecondRaise));
  const auto path = raise_socket_path(library_);
  ASSERT_TRUE(path);
  const fs::path folder = fs::path(*path).parent_path();
  EXPECT_EQ(folder, runtime_ / "com.quenvar.tolvy");
  struct stat st {};
  ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The name tells nothing of the library's folder.
  EXPECT_EQ(fs::path(*path).filename().string().find("Tolvy"), std::string::npos);

  EXPECT_TRUE(request_raise(library_));
  for (int i = 0; i < 2000; ++i) ASSERT_TRUE(knock(*path)) << i;
  context.drain();
  EXPECT_EQ(raises, 1);
  // Another library has its own address, and nobody listens there.
  EXPECT_NE(raise_socket_path(runtime_ / "other"), path);
  EXPECT_FALSE(request_raise(runtime_ / "other"));
}

TEST_F(RaiseSignal, AfterAQuietPeriodTheNextRequestRaisesAgain) {
  OwnContext context;
  int raises = 0;
  ASSERT_TRUE(listen_for_raise(library_, [&] { ++raises; }, std::chrono::milliseconds(0)));
  EXPECT_TRUE(request_raise(library_));
  EXPECT_TRUE(request_raise(library_));
  context.drain();
  EXPECT_EQ(raises, 2);
}

TEST_F(RaiseSignal, NoRuntimeFolderOrOneNotOursAloneMeansNoRaising) {
  {
    test::ScopedEnv unset("XDG_RUNTIME_DIR", "");
    EXPECT_FALSE(raise_socket_path(library_));
    EXPECT_FALSE(listen_for_raise(library_, [] {}));
    EXPECT_FALSE(request_raise(library_));
  }
  // Open to others, or a link to a folder elsewhere: not used.
  fs::create_directories(runtime_ / "com.quenvar.tolvy");
  fs::permissions(runtime_ / "com.quenvar.tolvy", fs::perms::all);
  EXPECT_FALSE(listen_for_raise(library_, [] {}));
  fs::remove(runtime_ / "com.quenvar.tolvy");
  fs::create_directories(runtime_ / "elsewhere");
  fs::permissions(runtime_ / "elsewhere", fs::perms::owner_all, fs::perm_options::replace);
  fs::create_directory_symlink(runtime_ / "elsewhere", runtime_ / "com.quenvar.tolvy");
  EXPECT_FALSE(listen_for_raise(library_, [] {}));
}

// Runs `body` in a child process as uid 65534; its exit status.
template <typename Body>
int as_nobody(Body body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(90);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

TEST_F(RaiseSignal, AnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
  OwnContext context;
  int raises = 0;
  ASSERT_TRUE(listen_for_raise(library_, [&] { ++raises; }, std::chrono::milliseconds(0)));
  const std::string path = *raise_socket_path(library_);
  // The runtime folder itself may be closed to that user; open it so only
  // our own folder and the peer check stand in the way.
  fs::permissions(runtime_.path(), fs::perms::all);
  EXPECT_EQ(as_nobody([&] { return knock(path) ? 1 : 0; }), 0);
  context.drain();
  EXPECT_EQ(raises, 0);

  // Even past the folder's permissions (the listener runs as that user
  // here, and root passes every folder), the peer check refuses.
  test::TempDir theirs;
  ::chown(theirs.path().c_str(), kNobody, kNobody);
  int ready_pipe[2];
  int go_pipe[2];
  ASSERT_EQ(::pipe(ready_pipe), 0);
  ASSERT_EQ(::pipe(go_pipe), 0);
  const pid_t listener = ::fork();
  if (listener == 0) {
    ::close(ready_pipe[0]);
    ::close(go_pipe[1]);
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(90);
    ::setenv("XDG_RUNTIME_DIR", theirs.str().c_str(), 1);
    GMainContext* own = g_main_context_new();
    g_main_context_push_thread_default(own);
    int theirs_raised = 0;
    if (!listen_for_raise(library_, [&] { ++theirs_raised; }, std::chrono::milliseconds(0))) ::_exit(91);
    const char ready = 'r';
    (void)::write(ready_pipe[1], &ready, 1);
    // The parent has knocked, and been answered, once this pipe closes.
    char go = 0;
    (void)::read(go_pipe[0], &go, 1);
    while (g_main_context_pending(own)) g_main_context_iteration(own, FALSE);
    ::_exit(theirs_raised);
  }
  ::close(ready_pipe[1]);
  ::close(go_pipe[0]);
  char ready = 0;
  ASSERT_EQ(::read(ready_pipe[0], &ready, 1), 1);
  {
    test::ScopedEnv there("XDG_RUNTIME_DIR", theirs.str());
    EXPECT_FALSE(knock(*raise_socket_path(library_))) << "a root peer was answered by a uid 65534 listener";
  }
  ::close(go_pipe[1]);
  ::close(ready_pipe[0]);
  int status = 0;
  ::waitpid(listener, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "raises in the other user's instance";
}

}  // namespace
}  // namespace tolvy::shell
