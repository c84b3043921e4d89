/*
 * Builds the two GTK dialogs and turns their "response" signal into a call of `done`. Each show
 * function moves the callback into a heap object owned by the signal connection, shows the dialog
 * and returns at once. The response handler later takes the callback out, destroys the dialog and
 * only then calls it. A dialog destroyed along with its parent emits no response, so its callback
 * is freed without being called.
 */
#include "shell/gtk/dialogs.h"

#include <memory>

namespace tolvy::shell::gtk {
namespace {

GtkMessageType message_type(const std::string& kind) {
  if (kind == "warning") return GTK_MESSAGE_WARNING;
  if (kind == "error") return GTK_MESSAGE_ERROR;
  return GTK_MESSAGE_INFO;
}

// Button labels are plain text; an underscore would read as a mnemonic.
std::string plain_label(const std::string& label) {
  std::string out;
  for (char c : label) {
    // Doubling makes GTK draw a literal underscore: "a_b" becomes "a__b" and shows as "a_b".
    if (c == '_') out += '_';
    out += c;
  }
  return out;
}

// Keeps the labels as the caller wrote them, not as escaped for the buttons, so the answer can be
// compared with the request's labels.
struct MessageBox {
  std::string ok_label;
  std::string cancel_label;
  std::function<void(Result<std::string>)> done;
};

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* box = static_cast<MessageBox*>(data);
  // With "Yes" and "No", OK gives "Yes" and any other response, such as closing the box, gives
  // "No"; with an empty cancel label each response gives the OK label.
  std::string label = response == GTK_RESPONSE_OK || box->cancel_label.empty() ? box->ok_label : box->cancel_label;
  // Taken out before the destroy, which drops the connection that owns `box`. Clearing the field
  // leaves a repeated response nothing to call.
  auto done = std::move(box->done);
  box->done = nullptr;
  gtk_widget_destroy(GTK_WIDGET(dialog));
  if (done) done(label);
}

void free_message_box(gpointer data, GClosure*) { delete static_cast<MessageBox*>(data); }

using FolderDone = std::function<void(Result<std::optional<std::string>>)>;

void on_folder_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* done_ptr = static_cast<FolderDone*>(data);
  std::optional<std::string> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    // A folder without a local path (a remote location) cannot be scanned.
    if (char* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      chosen = path;
      g_free(path);
    }
  }
  FolderDone done = std::move(*done_ptr);
  *done_ptr = nullptr;
  gtk_widget_destroy(GTK_WIDGET(dialog));
  // Cancelling is a successful result holding nullopt, not an error.
  if (done) done(chosen);
}

void free_folder_done(gpointer data, GClosure*) { delete static_cast<FolderDone*>(data); }

}  // namespace

void show_message_box(GtkWindow* parent, const MessageBoxRequest& request,
                      std::function<void(Result<std::string>)> done) {
  // Desktops that draw no title bar on a modal dialog would hide the title,
  // so it leads the box's text.
  const bool titled = !request.title.empty();
  // The text goes through "%s" because GTK expects a printf format here; a title with a percent
  // sign would otherwise be parsed as one.
  GtkWidget* dialog = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             message_type(request.kind), GTK_BUTTONS_NONE, "%s",
                                             titled ? request.title.c_str() : request.message.c_str());
  if (titled) {
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", request.message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
  }
  if (!request.cancel_label.empty()) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), plain_label(request.cancel_label).c_str(), GTK_RESPONSE_CANCEL);
  }
  gtk_dialog_add_button(GTK_DIALOG(dialog), plain_label(request.ok_label).c_str(), GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  // The connection owns `box` from here on: free_message_box deletes it when the closure goes,
  // whether or not a response came.
  auto* box = new MessageBox{request.ok_label, request.cancel_label, std::move(done)};
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_message_response), box, free_message_box,
                        GConnectFlags(0));
  gtk_widget_show_all(dialog);
  gtk_window_present(GTK_WINDOW(dialog));
}

void show_folder_picker(GtkWindow* parent, std::function<void(Result<std::optional<std::string>>)> done) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new("", parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel",
                                                  GTK_RESPONSE_CANCEL, "_Select", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  // Keeps the choice to folders that have a local path, which on_folder_response needs to report
  // one.
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), FALSE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  auto* pending = new FolderDone(std::move(done));
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_folder_response), pending, free_folder_done,
                        GConnectFlags(0));
  gtk_widget_show_all(dialog);
  gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace tolvy::shell::gtk
