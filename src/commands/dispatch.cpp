/*
 * Turns one named call into a typed function call and its outcome into JSON text for the
 * responder. A linear lookup in a static table finds the entry; its handler parses the page
 * arguments, fetches shared state from the app, calls the command function and converts the
 * result. Two paths lead to a handler: directly on the calling thread, or after a folder picker
 * has answered, possibly through the host's queue. On both, exceptions escaping the handler become
 * error answers. No mutable state is kept here; what calls share lives in the app's managed state,
 * and each call's arrival number is fixed before its handler runs.
 */
#include "commands/dispatch.h"

#include <exception>
#include <memory>
#include <string_view>
#include <utility>

#include "app/job_slot.h"
#include "catalogue/answer_buffer.h"
#include "commands/args.h"
#include "commands/audio.h"
#include "commands/duplicate_removal.h"
#include "commands/duplicates.h"
#include "commands/file_delete.h"
#include "commands/file_edits.h"
#include "commands/files_query.h"
#include "commands/mini_peaks.h"
#include "commands/folders_registry.h"
#include "commands/folders_exclusions.h"
#include "commands/folders_tree.h"
#include "commands/scan.h"
#include "commands/settings.h"
#include "commands/tags.h"
#include "commands/tempo.h"
#include "records/json.h"
#include "util/json.h"

namespace tolvy::commands {
namespace {

// The JSON text of a command's success value, or its error text.
using Answer = Result<catalogue::JsonText>;

// Success text of commands that return no value. It is already JSON, so it must not go through a
// string encoder, which would turn it into a quoted string.
constexpr std::string_view kNull = "null";

// One call being dispatched: what every argument reader and state lookup
// needs to read its value and to name it in an error.
struct Call {
  // Borrowed, like the name and the payload below. A Call may live only as long as all three,
  // which is why the picker path builds its own Call inside the step instead of keeping one across
  // the wait.
  App& app;
  std::string_view name;
  const Payload& payload;
  std::uint64_t arrival;                // the call's place in arrival order
  // Defaults to empty, so invoke_handler can build a Call from the first four members alone.
  std::optional<std::string> picked{};  // what the folder picker answered (OwnThread)

  // The request borrows the key and the payload. The handlers pass string literals and use the
  // request within the same expression, so nothing dangles.
  ArgRequest arg(std::string_view key) const { return ArgRequest{name, key, payload}; }
};

// For key "db" and command "get_tags" the text begins: state not managed for field `db` on command
// `get_tags`. The key is wording only; the lookup itself goes by type.
std::string state_not_managed(std::string_view key, std::string_view command) {
  std::string out = "state not managed for field `";
  out.append(key).append("` on command `").append(command);
  out.append("`. You must call `.manage()` before using this command");
  return out;
}

// T selects the state object and the key only names it in the error. The returned shared_ptr gives
// the handler a share of its own, so the object stays alive until the handler returns, even if the
// app's state lets go of it meanwhile.
template <class T>
Result<std::shared_ptr<T>> managed(const Call& c, std::string_view key) {
  auto value = c.app.state.get<T>();
  // Missing state is an ordinary error answer. Commands that never ask for state, such as
  // get_audio_meta or set_window_theme, therefore still work when no database is managed.
  if (!value) return err(state_not_managed(key, c.name));
  return value;
}

Result<std::shared_ptr<AppDb>> state_db(const Call& c) { return managed<AppDb>(c, "db"); }
Result<std::shared_ptr<ScanState>> state_scan(const Call& c) { return managed<ScanState>(c, "scanState"); }

// A command with a new result type needs a util::to_json that accepts it, declared in a header
// included above: the qualified name is looked up here, not where the template is used. Errors
// pass through as plain text and are quoted only in deliver.
template <class T>
Answer answer(Result<T> r) {
  if (!r.ok()) return err(r.error());
  return catalogue::JsonText(util::to_json(r.value()));
}

// Overload for commands that report only success or failure, so the page still receives valid JSON
// on success.
Answer answer(Status s) {
  if (!s.ok()) return err(s.error());
  return catalogue::JsonText(std::string(kNull));
}


using Handler = Answer (*)(const Call&);

struct Command {
  std::string_view name;
  // A plain function pointer, so the table's lambdas cannot capture. Whatever a handler needs has
  // to reach it through Call.
  Handler run;
  // Entries that leave this out are queued. A command that must not wait its turn has to say so in
  // its entry.
  Schedule schedule = Schedule::Queued;
};

// The command table: each handler obtains its parameters in order (page
// arguments by key, then app, db, scanState) and stops at the first failure;
// each entry says how the hosts schedule it.
const Command kCommands[] = {
    {"get_files",
     [](const Call& c) -> Answer {
       TOLVY_ASSIGN(auto filters, arg_filters(c.arg("filters")));
       // State is fetched after the arguments: with malformed filters and no managed database, the
       // page sees the error about `filters`. Swapping these lines would change which text it
       // gets.
       TOLVY_ASSIGN(auto db, state_db(c));
       // The largest answer: its JSON is written straight from the rows.
       return get_files_json(filters, *db);
     }},
    {"get_filter_options",
     [](const Call& c) -> Answer {
       // All four parameters are optional, so a call without any of them reaches the function as
       // four nullopts. A value of the wrong kind is still an error.
       TOLVY_ASSIGN(auto folder_id, arg_opt_i64(c.arg("folderId")));
       TOLVY_ASSIGN(auto subdir_path, arg_opt_text(c.arg("subdirPath")));
       TOLVY_ASSIGN(auto search, arg_opt_text(c.arg("search")));
       TOLVY_ASSIGN(auto sidebar_filter, arg_opt_text(c.arg("sidebarFilter")));
       TOLVY_ASSIGN(auto db, state_db(c));
       return answer(get_filter_options(folder_id, subdir_path, search, sidebar_filter, *db));
     }},
    {"get_sidebar_counts",
     [](const Call& c) -> Answer {
       TOLVY_ASSIGN(auto db, state_db(c));
       return answer(get_sidebar_counts(*db));
     }},
    {"get_stats",
     [](const Call& c) -> Answer {
       TOLVY_ASSIGN(auto db, state_db(c));
       return answer(get_stats(*db));
     }},
    {"get_collection_stats",
     [](const Call& c) -> Answer {
       TOLVY_ASSIGN(auto db, state_db(c));
       return answer(get_collection_stats(*db));
     }},
    {"get_folder_file_counts",
     [](const Call& c) -> Answer {
       TOLVY_ASSIGN(auto paths, arg_text_list(c.arg("paths")));
       TOLVY_ASSIGN(auto db, state_db(c));
       return answer(get_folder_file_counts(paths, *db));
     }},
    {"get_mini_peaks",
     [](const Call& c) -> Answer {
       TOLVY_ASSIGN(auto ids, arg_i64_list(c.arg("ids")));
       TOLVY_ASSIGN(auto db, state_db(c));
       return answer(get_mini_peaks(ids, *db));
     }},
    {"get_audio_levels",
     [](const Call& c) -> Answer {
       TOLVY_ASSIGN(auto id, arg_i64(c.arg("id")));
       TOLVY_ASSIGN(auto db, state_db(c));
       return answer(get_audio_levels(id, *db));
     }},
    {"get_audio_meta",
     [](const Call& c) -> Answer {
       TOLVY_ASSIGN(auto path, arg_text(c.arg("path")));
       return answer(get_audio_meta(path));
     }},
    {"get_duplicates",
     [](const Call& c) -> Answer {
       TOLVY_ASSIGN(auto db, state_db(c));
       return answer(get_duplicates(*db));
     }},
    {"delete_duplicates",
     [](const Call& c) -> Answer {
       TOLVY_ASSIGN(auto groups, arg_duplicate_groups(c.arg("groups")));
       // Every argument is read before the deletion starts. An unreadable mode or transferMarkup
       // thus ends the call with nothing deleted, however good the groups were.
       TOLVY_ASSIGN(auto mode, arg_delete_mode(c.arg("mode")));
       TOLVY_ASSIGN(auto transfer_markup, arg_bool(c.arg("transferMarkup")));
       TOLVY_ASSIGN(auto db, state_db(c));
       return answer(delete_duplicates(groups, mode, transfer_markup, c.app, *db));
     }},
    {"delete_files",
     [](const Call& c) -> Answer {
       TOLVY_ASSIGN(auto ids, arg_i64_list(c.arg("ids")));
       TOLVY_ASSIGN(auto mode, arg_delete_mode(c.arg("mode")));
       TOLVY_ASSIGN(auto db, state_db(c));
       return answer(delete_files(ids, mode, c.app, *db));
     }},
    {"delete_missing_files",
     [](const Call& c) -> Answer {
       TOLVY_ASSIGN(auto db, state_db(c));
       return answer(delete_missing_files(*db));
     }},
    {"set_favorites",
     [](const Call& c) -> Answer {
       TOLVY_ASSIGN(auto ids, arg_i64_list(c.arg("ids")));
       TOLVY_ASSIGN(auto is_favorite, arg_bool(c.arg("isFavorite")));
       TOLVY_ASSIGN(auto db, state_db(c));
       return answer(set_favorites(ids, is_favorite, *db));
     }},
    {"toggle_favorite",
     [](const Call& c) -> Answer {
       TOLVY_ASSIGN(auto id, arg_i64(c.arg("id")));
       TOLVY_ASSIGN(auto db, state_db(c));
       return answer(toggle_favorite(id, *db));
     }},
    {"set_manual_bpm",
     [](const Call& c) -> Answer {
       TOLVY_ASSIGN(auto id, arg_i64(c.arg("id")));
       // Null and an absent key both arrive as nullopt, so the two look the same to
       // set_manual_bpm. An integer is accepted too: 120 arrives as 120.0.
       TOLVY_ASSIGN(auto bpm, arg_opt_f64(c.arg("bpm")));
       TOLVY_ASSIGN(auto db, state_db(c));
       return answer(set_manual_bpm(id, bpm, *db));
     }},
    {"update_comment",
     [](const Call& c) -> Answer {
       TOLVY_ASSIGN(auto id, arg_i64(c.arg("id")));
       TOLVY_ASSIGN(auto comment, arg_text(c.arg("comment")));
       TOLVY_ASSIGN(auto db, state_db(c));
       return answer(update_comment(id, comment, *db));
     }},
    {"update_category",
     [](const Call& c) -> Answer {
       TOLVY_ASSIGN(auto id, arg_i64(c.arg("id")));
       TOLVY_ASSIGN(auto category, arg_text(c.arg("category")));
       TOLVY_ASSIGN(auto db, state_db(c));
       return answer(update_category(id, category, *db));
     }},
    {"update_categories",
     [](const Call& c) -> Answer {
       TOLVY_ASSIGN(auto ids, arg_i64_list(c.arg("ids")));
       TOLVY_ASSIGN(auto category, arg_text(c.arg("category")));
       TOLVY_ASSIGN(auto db, state_db(c));
       return answer(update_categories(ids, category, *db));
     }},
    {"check_file_exists",
     [](const Call& c) -> Answer {
       TOLVY_ASSIGN(auto path, arg_text(c.arg("path")));
       TOLVY_ASSIGN(auto db, state_db(c));
       return answer(check_file_exists(path, *db));
     }},
    {"show_file_properties",
     [](const Call& c) -> Answer {
       TOLVY_ASSIGN(auto path, arg_text(c.arg("path")));
       // The properties dialog is a platform service, reached through app,
       // which is always available.
       return answer(show_file_properties(path, c.app));
     }},
    {"get_tags",
     [](const Call& c) -> Answer {
       TOLVY_ASSIGN(auto db, state_db(c));
       return answer(get_tags(*db));
     }},
    {"add_tags_to_files",
     [](const Call& c) -> Answer {
       TOLVY_ASSIGN(auto ids, arg_i64_list(c.arg("ids")));
       TOLVY_ASSIGN(auto names, arg_text_list(c.arg("names")));
       TOLVY_ASSIGN(auto db, state_db(c));
       return answer(add_tags_to_files(ids, names, *db));
     }},
    {"remove_tag_from_files",
     [](const Call& c) -> Answer {
       TOLVY_ASSIGN(auto ids, arg_i64_list(c.arg("ids")));
       TOLVY_ASSIGN(auto tag_id, arg_i64(c.arg("tagId")));
       TOLVY_ASSIGN(auto db, state_db(c));
       return answer(remove_tag_from_files(ids, tag_id, *db));
     }},
    {"get_folders",
     [](const Call& c) -> Answer {
       TOLVY_ASSIGN(auto db, state_db(c));
       return answer(get_folders(*db));
     }},
    {"add_folder",
     [](const Call& c) -> Answer {
       TOLVY_ASSIGN(auto db, state_db(c));
       // No page argument is read here. The only input is the picker's answer, which
       // start_after_picker puts into the Call, so this handler relies on having been started
       // through that path.
       return answer(add_folder(c.picked, *db));
     },
     Schedule::OwnThread},
    {"get_subdirs",
     [](const Call& c) -> Answer {
       TOLVY_ASSIGN(auto path, arg_text(c.arg("path")));
       TOLVY_ASSIGN(auto db, state_db(c));
       return answer(get_subdirs(path, c.app, *db));
     }},
    {"scan_folder",
     [](const Call& c) -> Answer {
       TOLVY_ASSIGN(auto folder_id, arg_i64(c.arg("folderId")));
       TOLVY_ASSIGN(auto db, state_db(c));
       TOLVY_ASSIGN(auto scan_state, state_scan(c));
       // The arrival number goes along because this call may run long after it reached the host,
       // while cancel_scan overtakes the queue. Comparing the two numbers tells which came first;
       // the order of execution cannot.
       return answer(scan_folder(folder_id, c.app, *db, *scan_state, c.arrival));
     }},
    {"rescan_folder",
     [](const Call& c) -> Answer {
       TOLVY_ASSIGN(auto folder_id, arg_i64(c.arg("folderId")));
       TOLVY_ASSIGN(auto path, arg_text(c.arg("path")));
       TOLVY_ASSIGN(auto db, state_db(c));
       TOLVY_ASSIGN(auto scan_state, state_scan(c));
       return answer(rescan_folder(folder_id, path, c.app, *db, *scan_state, c.arrival));
     }},
    {"rescan_all",
     [](const Call& c) -> Answer {
       TOLVY_ASSIGN(auto db, state_db(c));
       TOLVY_ASSIGN(auto scan_state, state_scan(c));
       return answer(rescan_all(c.app, *db, *scan_state, c.arrival));
     }},
    {"cancel_scan",
     [](const Call& c) -> Answer {
       TOLVY_ASSIGN(auto scan_state, state_scan(c));
       // The cancel's own number is the limit. If a scan arrived as 7, this cancel as 8 and
       // another scan as 9, the limit 8 separates the first scan from the second, whichever of
       // them has started.
       cancel_jobs_before(*scan_state, c.arrival);
       return catalogue::JsonText(std::string(kNull));
     },
     Schedule::OnArrival},
    {"delete_folder_files",
     [](const Call& c) -> Answer {
       TOLVY_ASSIGN(auto path, arg_text(c.arg("path")));
       TOLVY_ASSIGN(auto mode, arg_delete_mode(c.arg("mode")));
       TOLVY_ASSIGN(auto db, state_db(c));
       return answer(delete_folder_files(path, mode, c.app, *db));
     }},
    {"set_folder_excluded",
     [](const Call& c) -> Answer {
       TOLVY_ASSIGN(auto path, arg_text(c.arg("path")));
       TOLVY_ASSIGN(auto excluded, arg_bool(c.arg("excluded")));
       TOLVY_ASSIGN(auto excluded_at, arg_opt_i64(c.arg("excludedAt")));
       TOLVY_ASSIGN(auto db, state_db(c));
       return answer(set_folder_excluded(path, excluded, excluded_at, *db));
     }},
    {"list_excluded_folders",
     [](const Call& c) -> Answer {
       TOLVY_ASSIGN(auto db, state_db(c));
       return answer(list_excluded_folders(*db));
     }},
    {"estimate_tempo_area",
     [](const Call& c) -> Answer {
       TOLVY_ASSIGN(auto root, arg_text(c.arg("root")));
       // Takes the scan state but no database, so it runs even where no AppDb is managed. Like the
       // scans, it passes on its arrival number.
       TOLVY_ASSIGN(auto scan_state, state_scan(c));
       return answer(estimate_tempo_area(root, c.app, *scan_state, c.arrival));
     }},
    {"get_setting",
     [](const Call& c) -> Answer {
       TOLVY_ASSIGN(auto key, arg_text(c.arg("key")));
       TOLVY_ASSIGN(auto db, state_db(c));
       return answer(get_setting(key, *db));
     }},
    {"set_setting",
     [](const Call& c) -> Answer {
       TOLVY_ASSIGN(auto key, arg_text(c.arg("key")));
       TOLVY_ASSIGN(auto value, arg_text(c.arg("value")));
       TOLVY_ASSIGN(auto db, state_db(c));
       return answer(set_setting(key, value, *db));
     }},
    {"set_window_theme",
     [](const Call& c) -> Answer {
       TOLVY_ASSIGN(auto theme, arg_text(c.arg("theme")));
       return answer(set_window_theme(theme, c.app));
     }},
    {"get_db_path",
     [](const Call& c) -> Answer { return answer(Result<std::string>(get_db_path(c.app))); }},
};

// Names match exactly, including case. The pointer leads into the static table and stays valid for
// the life of the program, so the delayed picker step can keep a reference to the entry.
const Command* find_command(std::string_view name) {
  for (const auto& cmd : kCommands) {
    if (cmd.name == name) return &cmd;
  }
  return nullptr;
}

// Runs a handler; an exception escaping a command's work becomes its error
// (the AppDb guard it unwound through has poisoned the lock already).
Answer run_guarded(const Command& cmd, const Call& call) {
  // Errors a handler returns pass through unchanged. Only exceptions get the prefix, as in:
  // command get_tags failed: followed by the exception's text.
  try {
    return cmd.run(call);
  } catch (const std::exception& e) {
    return err("command " + std::string(cmd.name) + " failed: " + e.what());
  } catch (...) {
    return err("command " + std::string(cmd.name) + " failed");
  }
}

// A success value is JSON already and is moved out as it is. An error is plain text and is encoded
// here, once, so handlers must not quote their own errors.
void deliver(const Responder& respond, Answer&& a) {
  if (a.ok()) {
    respond(true, std::move(a).value());
  } else {
    respond(false, util::json_string(a.error()));
  }
}

// An OwnThread command (add_folder): the folder picker waits off the command
// thread, then the library step, with the state it declares, is queued and
// answers.
void start_after_picker(App& app, const Command& cmd, std::uint64_t arrival, Responder respond,
                        const Queue& queue) {
  // std::function needs copyable callables, and the step is copied into the picker's callback and
  // again into the queued task. Sharing keeps a single responder behind all the copies and leaves
  // it reachable for the catch below.
  auto shared = std::make_shared<Responder>(std::move(respond));
  auto step = [&app, &cmd, arrival, shared](std::optional<std::string> picked) {
    // The caller's payload is only borrowed and may be gone once the picker answers, so the step
    // uses an empty one. That suffices because add_folder reads no page arguments, and the arrival
    // number is captured separately.
    const Payload unused;
    Call call{app, cmd.name, unused, arrival, std::move(picked)};
    try {
      deliver(*shared, run_guarded(cmd, call));
    } catch (...) {
      // The responder itself failed; nothing is left to answer with.
    }
  };
  try {
    // The queue is captured by copy: the parameter may refer to the temporary made for
    // invoke_handler's default argument, which is gone before a late answer comes. The app is held
    // by reference and must outlive both the picker and the queued step.
    app.platform.pick_folder_async([step, queue](std::optional<std::string> picked) {
      if (!queue) return step(std::move(picked));
      queue([step, picked = std::move(picked)] { step(picked); });
    });
  } catch (const std::exception& e) {
    deliver(*shared, err("command " + std::string(cmd.name) + " failed: " + e.what()));
  }
}

}  // namespace

// Reads the same table invoke_handler runs from, so a command's schedule and its handler cannot
// drift apart.
std::optional<Schedule> schedule_of(std::string_view name) {
  const Command* cmd = find_command(name);
  if (cmd == nullptr) return std::nullopt;
  return cmd->schedule;
}

bool invoke_handler(App& app, const std::string& name, const Payload& payload, Responder respond,
                    const Queue& queue) {
  const Command* cmd = find_command(name);
  if (cmd == nullptr) return false;
  // Drawn only after the name is known, so an unknown command uses up no number. A host's number,
  // say 12, is kept; only 0 makes the dispatcher draw one.
  const std::uint64_t arrival = payload.arrival != 0 ? payload.arrival : app.arrive();
  // Only OwnThread changes what happens here. Queued and OnArrival commands both run at once on
  // the calling thread, so the host must already have chosen the right thread through schedule_of.
  if (cmd->schedule == Schedule::OwnThread) {
    start_after_picker(app, *cmd, arrival, std::move(respond), queue);
    return true;
  }
  const Call call{app, cmd->name, payload, arrival};
  // The handler finishes before this function returns, so borrowing the payload is enough. The
  // responder runs outside run_guarded's try block: an exception it throws reaches the caller,
  // whereas the picker's step swallows it.
  deliver(respond, run_guarded(*cmd, call));
  return true;
}

}  // namespace tolvy::commands
