/*
 * Keeps one temporary home alive while the tests run, and runs test bodies or shell commands in
 * other processes. The two child runners differ just in their setup step: one makes private
 * mounts, the other drops to another user. Both fork, run the setup and the body in the child, and
 * send the body's answer back through a pipe. An empty answer means success, so the exit status
 * must tell a silent success from a crash.
 */
#include "support/trash_home.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>

namespace tolvy::test {
namespace {

std::unique_ptr<TrashHome> g_home;

class TrashHomeEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { g_home = std::make_unique<TrashHome>(); }
  void TearDown() override { g_home.reset(); }
};

// Exit status for a failed setup; a body that returns or throws a standard exception ends in 0 or
// 1, so the two cannot be confused.
constexpr int kNoNamespace = 77;

}  // namespace

// GoogleTest takes ownership of the environment and deletes it.
const void* register_trash_home() { return ::testing::AddGlobalTestEnvironment(new TrashHomeEnvironment); }

const TrashHome& trash_home() { return *g_home; }

namespace {

// Runs `body` in a child process after `prepare` (which answers false when
// the child cannot be set up); the body's answer, or nullopt when `prepare`
// failed.
std::optional<std::string> in_child(const std::function<bool()>& prepare, const std::function<std::string()>& body) {
  int out[2];
  if (::pipe(out) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    ::close(out[0]);
    // _exit runs no destructors or exit handlers, so the child does not remove temporary folders
    // that still belong to the parent.
    if (!prepare()) ::_exit(kNoNamespace);
    std::string answer;
    try {
      answer = body();
    } catch (const std::exception& e) {
      answer = std::string("exception: ") + e.what();
    }
    const char* p = answer.data();
    std::size_t left = answer.size();
    // write may take just part of the answer, so the loop goes on from the first unsent byte.
    while (left > 0) {
      const ssize_t n = ::write(out[1], p, left);
      if (n <= 0) break;
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    ::_exit(answer.empty() ? 0 : 1);
  }
  ::close(out[1]);
  std::string answer;
  char buf[4096];
  // Reading ends when the last write end is closed, hence the close above. Reading must come
  // before waitpid: an answer larger than the pipe's buffer would block the child while the parent
  // waited for it.
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == kNoNamespace) return std::nullopt;
  if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && answer.empty())) return "the child ended abnormally";
  return answer;
}

}  // namespace

std::optional<std::string> in_private_mounts(const std::vector<std::filesystem::path>& volumes,
                                             const std::function<std::string()>& body) {
  return in_child(
      [&] {
        // A new namespace can still share mount events with the old one; marking the whole tree
        // private keeps the mounts below from spreading back.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
          return false;
        for (const auto& v : volumes) {
          if (::mount("tolvy-test", v.c_str(), "ramfs", 0, "mode=0755") != 0) return false;
        }
        return true;
      },
      body);
}

std::string as_user(uid_t uid, gid_t gid, const std::function<std::string()>& body) {
  // The user id goes last, because without root's privileges the group calls would be refused.
  auto answer = in_child(
      [&] { return ::setgroups(0, nullptr) == 0 && ::setresgid(gid, gid, gid) == 0 && ::setresuid(uid, uid, uid) == 0; },
      body);
  return answer ? *answer : "could not become user " + std::to_string(uid);
}

ToolRun run_tool(const std::string& command, const std::filesystem::path& cwd, const std::string& input) {
  const TempDir scratch;
  const auto in_file = scratch / "input";
  std::ofstream(in_file) << input;
  // The parentheses make both redirections cover the whole command, even one such as "a; b".
  const std::string line =
      "cd '" + cwd.string() + "' && (" + command + ") < '" + in_file.string() + "' 2>&1";
  ToolRun run;
  FILE* pipe = ::popen(line.c_str(), "r");
  if (pipe == nullptr) return run;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) run.output.append(buf, n);
  const int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace tolvy::test
