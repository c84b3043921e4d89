// What the core asks of the desktop around it. The core never sees GTK, WebKit
// or HTTP: each host (the GTK window, the loopback server) implements this
// interface, and the tests use a recording fake. Every method may be called
// from any thread; implementations marshal window work to their main loop.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "paths/trash.h"
#include "util/result.h"

namespace tolvy {

enum class WindowTheme { Dark, Light, System };

enum class MessageKind { Info, Warning, Error };

class Platform {
 public:
  virtual ~Platform() = default;

  // Queues an event for the page; never blocks the sender. Events reach the
  // page in the order they were emitted. `payload_json` is JSON text.
  virtual void emit(const std::string& event, const std::string& payload_json) = 0;

  // Shows the folder picker and blocks the calling thread until it closes.
  // nullopt when the user cancelled.
  virtual std::optional<std::string> pick_folder() = 0;

  // The same without holding the calling thread: `done` gets the answer once
  // the picker closed, from any thread. This default asks `pick_folder` on a
  // thread of its own; a host whose dialogs wait without a thread overrides
  // it.
  virtual void pick_folder_async(std::function<void(std::optional<std::string>)> done);

  // Asks a yes/no question; true when the user confirmed.
  virtual bool ask(const std::string& title, const std::string& message, MessageKind kind) = 0;

  // Moves the entry `name` of the open folder `parent_fd` to the Trash
  // without following a link on its way, so nothing but the entry checked
  // can go: `checked` is that entry's identity as the caller checked it
  // (links not followed), and anything else found there is not trashed.
  // `path` is its absolute path, for the Trash's record and for messages.
  // Library deletions use this one. Never falls back to deleting.
  virtual Status trash_at(int parent_fd, const std::string& name, const std::string& path,
                          const paths::FileIdentity& checked) {
    return paths::trash_entry_at(parent_fd, name, path, checked);
  }

  // Shows the paths selected in the file manager.
  virtual Status reveal(const std::vector<std::string>& paths) = 0;

  // Opens a link with the default program.
  virtual Status open_url(const std::string& url) = 0;

  // Shows the file manager's properties dialog for a path.
  virtual Status show_properties(const std::string& path) = 0;

  // Sets the theme of the window labelled "main"; "Окно не найдено" when
  // there is no such window.
  virtual Status set_window_theme(WindowTheme theme) = 0;
};

}  // namespace tolvy
