// What GIO's own tool makes of our Trash: `gio trash --list` names every
// entry we wrote with its original path, and `gio trash --restore` brings it
// back with its bytes. GIO reaches trash:/// only through the gvfs daemons, so
// each gio call runs in a session bus of its own (dbus-run-session), with
// HOME, XDG_DATA_HOME and XDG_RUNTIME_DIR in a temporary folder; the daemons
// end with their bus. Nothing reaches the real home or a real desktop.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "paths/held_path.h"
#include "paths/trash.h"
#include "support/temp.h"
#include "support/trash_home.h"

namespace tolvy::paths {
namespace {

namespace fs = std::filesystem;

// The trash backend's registration, shipped by gvfs wherever it is installed.
constexpr const char* kGvfsTrashMount = "/usr/share/gvfs/mounts/trash.mount";

std::string shell_quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "'\\''";
    else out.push_back(c);
  }
  return out + "'";
}

bool on_path(const std::string& tool) {
  return test::run_tool("command -v " + tool + " >/dev/null", "/").status == 0;
}

// A home of its own: the data folder (and so the home Trash) and the runtime
// folder gvfs puts its sockets in. Our code finds the Trash through the same
// variables while the object lives.
struct GioHome {
  test::TempDir dir;
  fs::path root = fs::canonical(dir.path());
  test::ScopedEnv home{"HOME", root.string()};
  test::ScopedEnv data{"XDG_DATA_HOME", (root / "data").string()};

  GioHome() {
    fs::create_directories(root / "run");
    fs::permissions(root / "run", fs::perms::owner_all, fs::perm_options::replace);
  }
  fs::path trash() const { return root / "data" / "Trash"; }
};

struct GioRun {
  int status = -1;
  std::string out;  // standard output of the commands
  std::string err;  // theirs, the bus's and the daemons'
};

// Runs `commands` one after the other (stopping at the first that fails) in
// one session bus with a clean environment, from folder `home.root`.
GioRun gio_session(const GioHome& home, const std::vector<std::vector<std::string>>& commands) {
  std::string script;
  for (const auto& argv : commands) {
    if (!script.empty()) script += " && ";
    for (const auto& a : argv) script += shell_quoted(a) + " ";
  }
  const fs::path out = home.root / "gio.out";
  const fs::path err = home.root / "gio.err";
  const char* path = std::getenv("PATH");
  const std::string line =
      "env -i PATH=" + shell_quoted(path ? path : "/usr/bin:/bin") + " HOME=" + shell_quoted(home.root.string()) +
      " XDG_DATA_HOME=" + shell_quoted((home.root / "data").string()) +
      " XDG_CONFIG_HOME=" + shell_quoted((home.root / "config").string()) +
      " XDG_CACHE_HOME=" + shell_quoted((home.root / "cache").string()) +
      " XDG_RUNTIME_DIR=" + shell_quoted((home.root / "run").string()) +
      " LC_ALL=C.UTF-8 timeout -k 5 60 dbus-run-session -- sh -c " + shell_quoted(script) + " > " + shell_quoted(out.string()) +
      " 2> " + shell_quoted(err.string());
  GioRun run;
  run.status = test::run_tool(line, home.root).status;
  run.out = test::read_file(out);
  run.err = test::read_file(err);
  return run;
}

// GIO prints an original path as a byte string: bytes outside printable
// ASCII, and the backslash, as "\xNN".
std::string unescape_byte_string(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x') {
      out.push_back(static_cast<char>(std::stoi(s.substr(i + 2, 2), nullptr, 16)));
      i += 3;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// `gio trash --list`: each original path with the trash:/// addresses
// listed for it.
std::map<std::string, std::vector<std::string>> parse_list(const std::string& text) {
  std::map<std::string, std::vector<std::string>> by_original;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    by_original[unescape_byte_string(line.substr(tab + 1))].push_back(line.substr(0, tab));
  }
  return by_original;
}

std::size_t line_count(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

// Trashes `file` the way a deletion does: relative to its folder's
// descriptor. "" on success.
std::string trash_file(const fs::path& file) {
  UniqueFd dir(::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return "cannot open " + file.parent_path().string();
  Status s = trash_entry_at(dir.get(), file.filename().string(), file.string());
  return s.ok() ? "" : s.error();
}

// Skips only when gvfs itself is missing: without it gio answers
// "Operation not supported" for trash:///, whatever we write.
#define SKIP_WITHOUT_GVFS()                                                                                  \
  do {                                                                                                       \
    if (!fs::exists(kGvfsTrashMount))                                                                        \
      GTEST_SKIP() << "gvfs is not installed (Debian package gvfs; scripts/install-deps.sh installs it): "   \
                      "gio cannot reach trash:///";                                                          \
    ASSERT_TRUE(on_path("gio")) << "gvfs is installed but gio is missing (Debian package libglib2.0-bin)";   \
    ASSERT_TRUE(on_path("dbus-run-session")) << "dbus-run-session is missing (Debian package dbus)";         \
  } while (false)

// Kick.wav from a thousand and one folders (the name itself, the numbered
// names, then one with the unique suffix), a name with spaces and Cyrillic
// letters, and one with the punctuation we leave unescaped: gio lists every
// one with its original path and restores them with their bytes.
TEST(GioTrash, ListsAndRestoresEveryEntryOfTheHomeTrash) {
  SKIP_WITHOUT_GVFS();
  GioHome home;
  const fs::path& root = home.root;
  constexpr int kKicks = 1001;
  std::vector<std::pair<fs::path, std::string>> trashed;  // original, bytes
  auto kit = [&](int i) {
    char name[16];
    std::snprintf(name, sizeof name, "kit%04d", i);
    return root / "Kits" / name / "Kick.wav";
  };
  for (int i = 0; i < kKicks; ++i) trashed.emplace_back(kit(i), "kick " + std::to_string(i));
  const fs::path snare = root / "Snare room" / "Снейр 100% #1.wav";
  const fs::path hat = root / "Hats" / "Hat (open) + ride, $5 & 'more' @ 120=bpm!.wav";
  trashed.emplace_back(snare, "snare");
  trashed.emplace_back(hat, "hat");
  for (const auto& [file, bytes] : trashed) {
    test::write_file(file, bytes);
    ASSERT_EQ(trash_file(file), "") << file;
    ASSERT_FALSE(fs::exists(file)) << file;
  }
  // The names the tools must cope with are really there.
  const auto in_trash = test::names_in(home.trash() / "files");
  ASSERT_TRUE(std::binary_search(in_trash.begin(), in_trash.end(), "Kick.wav"));
  ASSERT_TRUE(std::binary_search(in_trash.begin(), in_trash.end(), "Kick.2.wav"));
  ASSERT_TRUE(std::binary_search(in_trash.begin(), in_trash.end(), "Kick.1000.wav"));
  const std::regex unique_name(R"(Kick\.[0-9a-f]{16}\.wav)");
  std::string unique;
  for (const auto& n : in_trash) {
    if (std::regex_match(n, unique_name)) unique = n;
  }
  ASSERT_FALSE(unique.empty()) << "the 1001st Kick.wav must go under a unique name";

  // GIO's own writer, for the same name in another folder: its record must
  // read as ours does, but for the folder and the time.
  const fs::path control = root / "Control room" / snare.filename();
  test::write_file(control, "control");
  const GioRun own = gio_session(home, {{"gio", "trash", control.string()}});
  ASSERT_EQ(own.status, 0) << own.out << own.err;
  const auto with_control = test::names_in(home.trash() / "info");
  std::string control_info;
  for (const auto& n : with_control) {
    const std::string text = test::read_file(home.trash() / "info" / n);
    if (text.find("/Control%20room/") != std::string::npos) control_info = text;
  }
  ASSERT_FALSE(control_info.empty()) << "gio trash left no record";
  const std::regex date(R"(DeletionDate=\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\n)");
  auto comparable = [&](std::string text, const std::string& folder) {
    text = std::regex_replace(text, date, "DeletionDate=DATE\n");
    const std::size_t at = text.find(folder);
    if (at != std::string::npos) text.replace(at, folder.size(), "FOLDER");
    return text;
  };
  const std::string ours = test::read_file(home.trash() / "info" / (snare.filename().string() + ".trashinfo"));
  EXPECT_TRUE(std::regex_search(ours, date)) << ours;
  EXPECT_EQ(comparable(ours, "/Snare%20room/"), comparable(control_info, "/Control%20room/"));

  const GioRun list = gio_session(home, {{"gio", "trash", "--list"}});
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(line_count(list.out), trashed.size() + 1) << list.out.substr(0, 2000);
  const auto listed = parse_list(list.out);
  for (const auto& [file, bytes] : trashed) {
    const auto it = listed.find(file.string());
    ASSERT_NE(it, listed.end()) << "gio trash --list misses " << file;
    EXPECT_EQ(it->second.size(), 1u) << file;
  }
  EXPECT_EQ(listed.at(kit(0).string()), std::vector<std::string>{"trash:///Kick.wav"});
  EXPECT_EQ(listed.at(kit(1).string()), std::vector<std::string>{"trash:///Kick.2.wav"});
  EXPECT_EQ(listed.at(kit(kKicks - 1).string()), std::vector<std::string>{"trash:///" + unique});

  // GIO reads our deletion date too.
  const GioRun info = gio_session(home, {{"gio", "info", "-a", "trash::deletion-date", "trash:///Kick.wav"}});
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_TRUE(std::regex_search(info.out, std::regex(R"(trash::deletion-date: \d{4}-\d\d-\d\dT)"))) << info.out;

  // Restored by gio: the plain name, the numbered one, the unique one and
  // the punctuated one. `gio trash --restore` of GLib 2.74 writes the bytes
  // of a name beyond ASCII as "\xNN" text, for entries GIO itself trashed
  // just the same, so the Cyrillic one is moved back to the original path gio
  // listed, as a file manager restores it.
  const std::vector<fs::path> restored = {kit(0), kit(1), kit(kKicks - 1), hat};
  std::vector<std::vector<std::string>> commands;
  for (const auto& file : restored) commands.push_back({"gio", "trash", "--restore", listed.at(file.string()).front()});
  commands.push_back({"gio", "move", listed.at(snare.string()).front(), snare.string()});
  const GioRun restore = gio_session(home, commands);
  ASSERT_EQ(restore.status, 0) << restore.out << restore.err;
  for (const auto& [file, bytes] : trashed) {
    const bool back = std::find(restored.begin(), restored.end(), file) != restored.end() || file == snare;
    if (back) {
      ASSERT_TRUE(fs::is_regular_file(file)) << file << " was not restored";
      EXPECT_EQ(test::read_file(file), bytes) << file;
    } else {
      EXPECT_FALSE(fs::exists(file)) << file;
    }
  }
  // Restoring took the entries and their records out of the Trash.
  const std::vector<std::string> gone = {"Kick.wav", "Kick.2.wav", unique, snare.filename().string(),
                                         hat.filename().string()};
  for (const auto& name : gone) {
    EXPECT_FALSE(fs::exists(home.trash() / "files" / name)) << name;
    EXPECT_FALSE(fs::exists(home.trash() / "info" / (name + ".trashinfo"))) << name;
  }
  EXPECT_EQ(test::names_in(home.trash() / "files").size(), trashed.size() + 1 - restored.size() - 1);
}

// On mounts of their own (private to a child process): an administrator's
// sticky .Trash gives $topdir/.Trash/$uid, a plain mount $topdir/.Trash-$uid.
// gio lists what went to both, with paths recorded relative to the topdir,
// and restores an entry of each.
TEST(GioTrash, ListsAndRestoresTheTopdirTrashes) {
  SKIP_WITHOUT_GVFS();
  GioHome home;
  const fs::path& root = home.root;
  const fs::path shared_vol = root / "shared";
  const fs::path plain_vol = root / "plain";
  const std::string uid = std::to_string(::geteuid());
  fs::create_directories(shared_vol);
  fs::create_directories(plain_vol);

  auto answer = test::in_private_mounts({shared_vol, plain_vol}, [&]() -> std::string {
    fs::create_directories(shared_vol / ".Trash");
    if (::chmod((shared_vol / ".Trash").c_str(), 01777) != 0) return "chmod failed";
    std::vector<std::pair<fs::path, std::string>> trashed;
    for (const auto& vol : {shared_vol, plain_vol}) {
      trashed.emplace_back(vol / "kits" / "a" / "Kick.wav", "a");
      trashed.emplace_back(vol / "kits" / "b" / "Kick.wav", "b");
      trashed.emplace_back(vol / "Ударные" / "Хэт 100% 2.wav", "hat");
    }
    std::string problems;
    for (const auto& [file, bytes] : trashed) {
      test::write_file(file, bytes);
      const std::string e = trash_file(file);
      if (!e.empty()) problems += e + "\n";
    }
    if (!problems.empty()) return problems;
    for (const auto& p : {shared_vol / ".Trash" / uid / "files" / "Kick.2.wav",
                          plain_vol / (".Trash-" + uid) / "files" / "Kick.2.wav"}) {
      if (!fs::exists(p)) problems += "not in its trash: " + p.string() + "\n";
    }

    const GioRun list = gio_session(home, {{"gio", "trash", "--list"}});
    if (list.status != 0) return "gio trash --list failed: " + list.err;
    if (line_count(list.out) != trashed.size()) problems += "gio lists other entries than ours:\n" + list.out;
    const auto listed = parse_list(list.out);
    for (const auto& [file, bytes] : trashed) {
      if (!listed.contains(file.string())) problems += "gio trash --list misses " + file.string() + ":\n" + list.out;
    }
    if (!problems.empty()) return problems;

    std::vector<std::vector<std::string>> commands;
    for (const auto& vol : {shared_vol, plain_vol})
      commands.push_back({"gio", "trash", "--restore", listed.at((vol / "kits" / "b" / "Kick.wav").string()).front()});
    const GioRun restore = gio_session(home, commands);
    if (restore.status != 0) return "gio trash --restore failed: " + restore.out + restore.err;
    for (const auto& vol : {shared_vol, plain_vol}) {
      const fs::path back = vol / "kits" / "b" / "Kick.wav";
      if (!fs::is_regular_file(back) || test::read_file(back) != "b") problems += "not restored: " + back.string() + "\n";
      if (fs::exists(vol / "kits" / "a" / "Kick.wav")) problems += "restored the wrong entry on " + vol.string() + "\n";
    }
    return problems;
  });
  if (!answer) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(*answer, "");
}

// A mount root, or a folder between it and the file, that can be passed but
// not listed (mode 0711, another user's): the topdir is still the root of the
// mount, so the entry lands where gio looks and `gio trash --list` names it;
// with no usable trash folder at that root the file is refused and stays,
// and no folder part-way up ever becomes a trash. Run as an ordinary user
// (65534), for whom the modes hold.
TEST(GioTrash, FindsTheTopdirPastFoldersThatCannotBeListed) {
  SKIP_WITHOUT_GVFS();
  if (::geteuid() != 0) GTEST_SKIP() << "making another user's folders needs root";
  constexpr uid_t kUser = 65534;
  constexpr gid_t kGroup = 65534;
  const std::string uid = std::to_string(kUser);
  struct Case {
    const char* label;
    mode_t root_mode;
    uid_t root_owner;
    mode_t parent_mode;  // of vol/users, root's own
    bool shared_trash;   // an administrator's sticky vol/.Trash
    std::string placed;  // the trash folder below the root; "" for a refusal
  };
  const std::vector<Case> cases = {
      {"a 0711 mount root with a sticky .Trash", 0711, 0, 0755, true, ".Trash/" + uid},
      {"a 0711 folder between our own mount root and the file", 0755, kUser, 0711, false, ".Trash-" + uid},
      {"a 0711 mount root and a 0711 folder below it, with a sticky .Trash", 0711, 0, 0711, true, ".Trash/" + uid},
      {"a 0711 mount root without a .Trash", 0711, 0, 0755, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    GioHome home;
    const fs::path& root = home.root;
    const fs::path vol = root / "vol";
    fs::create_directories(vol);
    for (const auto& p : {root, root / "run"}) ASSERT_EQ(::chown(p.c_str(), kUser, kGroup), 0);
    const fs::path file = vol / "users" / "u" / "kit" / "Kick 1.wav";
    auto answer = test::in_private_mounts({vol}, [&]() -> std::string {
      fs::create_directories(vol / "users" / "u");
      if (c.shared_trash) {
        fs::create_directories(vol / ".Trash");
        if (::chmod((vol / ".Trash").c_str(), 01777) != 0) return "chmod .Trash failed";
      }
      if (::chown((vol / "users" / "u").c_str(), kUser, kGroup) != 0 || ::chmod((vol / "users").c_str(), c.parent_mode) != 0 ||
          ::chown(vol.c_str(), c.root_owner, 0) != 0 || ::chmod(vol.c_str(), c.root_mode) != 0)
        return "could not lay out the mount";
      return test::as_user(kUser, kGroup, [&]() -> std::string {
        if (::access(vol.c_str(), R_OK) == 0 && c.root_mode == 0711) return "the mount root can be listed";
        test::write_file(file, "kick");
        const std::string e = trash_file(file);
        std::string problems;
        if (test::names_in(vol / "users" / "u") != std::vector<std::string>{"kit"})
          problems += "a trash was made below the mount root\n";
        if (c.placed.empty()) {
          const std::string refusal = "Unable to find or create trash directory for " + file.string() + ": neither " +
                                      vol.string() + "/.Trash/" + uid + " nor " + vol.string() + "/.Trash-" + uid +
                                      " can be used";
          if (e != refusal) problems += "answered: " + e + "\n";
          if (!fs::exists(file)) problems += "the file left\n";
          return problems;
        }
        if (!e.empty()) return problems + e;
        if (test::read_file(vol / c.placed / "files" / file.filename()) != "kick")
          problems += "not in " + c.placed + "\n";
        const GioRun list = gio_session(home, {{"gio", "trash", "--list"}});
        if (list.status != 0) return problems + "gio trash --list failed: " + list.err;
        if (!parse_list(list.out).contains(file.string())) problems += "gio trash --list misses it:\n" + list.out;
        return problems;
      });
    });
    if (!answer) GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(*answer, "");
  }
}

}  // namespace
}  // namespace tolvy::paths
