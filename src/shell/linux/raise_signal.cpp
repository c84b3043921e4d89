#include "shell/linux/raise_signal.h"

#include <glib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace tolvy::shell {
namespace {

constexpr const char* kFolderName = "com.quenvar.tolvy";
// 128 bits of the digest tell libraries apart and keep the address short.
constexpr std::size_t kDigestChars = 32;
constexpr char kTaken = '1';
constexpr int kRequestTimeoutSeconds = 2;

std::optional<std::string> runtime_folder() {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  if (!dir || dir[0] != '/') return std::nullopt;
  return std::string(dir) + "/" + kFolderName;
}

// The folder is ours alone: a folder (not a link), owned by us, closed to
// everyone else. `make` creates it first when it is missing.
bool private_folder(const std::string& path, bool make) {
  if (make && ::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

bool fill_address(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size());
  return true;
}

struct RaiseListener {
  int fd = -1;
  std::function<void()> raise;
  GMainContext* context = nullptr;
  std::chrono::milliseconds quiet{};
};

gboolean run_raise(gpointer data) {
  static_cast<RaiseListener*>(data)->raise();
  return G_SOURCE_REMOVE;
}

// Accepts and drops every connection; a peer of our own user gets one byte
// back (its request was taken), and the first request after a quiet period
// posts one raise to the main loop, so a flood never reaches the window.
void serve(RaiseListener* l) {
  bool raised_before = false;
  auto last = std::chrono::steady_clock::now();
  for (;;) {
    const int c = ::accept4(l->fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) {
      // Out of descriptors: let the others go first rather than spin.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    ucred cred{};
    socklen_t len = sizeof cred;
    const bool ours = ::getsockopt(c, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::geteuid();
    if (ours) {
      const auto now = std::chrono::steady_clock::now();
      if (!raised_before || now - last >= l->quiet) {
        raised_before = true;
        last = now;
        g_main_context_invoke(l->context, run_raise, l);
      }
      (void)::send(c, &kTaken, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    ::close(c);
  }
}

}  // namespace

std::optional<std::string> raise_socket_path(const std::filesystem::path& data_folder) {
  auto folder = runtime_folder();
  if (!folder) return std::nullopt;
  gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, data_folder.c_str(), -1);
  std::string path = *folder + "/raise-" + std::string(digest).substr(0, kDigestChars);
  g_free(digest);
  sockaddr_un addr{};
  if (!fill_address(path, addr)) return std::nullopt;
  return path;
}

bool listen_for_raise(const std::filesystem::path& data_folder, std::function<void()> raise,
                      std::chrono::milliseconds quiet) {
  auto folder = runtime_folder();
  auto path = raise_socket_path(data_folder);
  if (!folder || !path || !private_folder(*folder, true)) return false;
  sockaddr_un addr{};
  fill_address(*path, addr);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // The caller holds this library's lock: a socket still there is a
  // previous run's.
  ::unlink(path->c_str());
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, SOMAXCONN) != 0) {
    ::close(fd);
    return false;
  }
  // Lives as long as the process, like the window it raises.
  auto* l = new RaiseListener{fd, std::move(raise), g_main_context_ref_thread_default(), quiet};
  std::thread(serve, l).detach();
  return true;
}

bool request_raise(const std::filesystem::path& data_folder) {
  auto folder = runtime_folder();
  auto path = raise_socket_path(data_folder);
  if (!folder || !path || !private_folder(*folder, false)) return false;
  sockaddr_un addr{};
  fill_address(*path, addr);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  timeval timeout{kRequestTimeoutSeconds, 0};
  (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  (void)::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  char answer = 0;
  const bool taken = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 &&
                     ::recv(fd, &answer, 1, 0) == 1 && answer == kTaken;
  ::close(fd);
  return taken;
}

}  // namespace tolvy::shell
