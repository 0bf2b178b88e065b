#include "launcher_dialogs.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int RESPONSE_OPEN_LOG = 1;

// TEXT as valid UTF-8 (invalid bytes become U+FFFD) with each control byte written as \xNN,
// the newline too unless KEEP_NEWLINES: GTK warns about invalid text and draws control
// bytes as boxes, and a name's newline must not make it look like two lines.
std::string displayable(const std::string& text, bool keep_newlines) {
  gchar* valid = g_utf8_make_valid(text.data(), gssize(text.size()));
  std::string shown;
  for (const char* p = valid; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if ((c < 0x20 && !(keep_newlines && c == '\n')) || c == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      shown += escaped;
    } else {
      shown += char(c);
    }
  }
  g_free(valid);
  return shown;
}

// A file name as the user knows it: converted from the file system's encoding.
std::string display_name(const std::string& path, bool base_only) {
  gchar* name =
      base_only ? g_filename_display_basename(path.c_str()) : g_filename_display_name(path.c_str());
  std::string shown = displayable(name, false);
  g_free(name);
  return shown;
}

void trace_dialog(const std::string& heading, const std::string& text) {
  const char* path = std::getenv("MORAVEL_TRACE");
  if (!path || !*path) return;
  if (FILE* f = std::fopen(path, "a")) {
    std::string flat = text;
    for (char& c : flat)
      if (c == '\n') c = ' ';
    std::fprintf(f, "dialog heading='%s' text='%s'\n", heading.c_str(), flat.c_str());
    std::fclose(f);
  }
}

// Lets GTK take the closed windows off the screen before the launcher goes on.
void settle_events() {
  while (gtk_events_pending()) gtk_main_iteration();
}

// Hands the log to the desktop's viewer for it, at once: the launcher ends right after, so
// GTK's asynchronous gtk_show_uri_on_window would never get to start it.
void open_log(GtkWidget* parent, const std::string& log) {
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(log.c_str(), nullptr, &error);
  if (uri) {
    GdkAppLaunchContext* context =
        gdk_display_get_app_launch_context(gtk_widget_get_display(parent));
    g_app_info_launch_default_for_uri(uri, G_APP_LAUNCH_CONTEXT(context), &error);
    g_object_unref(context);
  }
  if (error) {
    std::fprintf(stderr, "moravel-launch: cannot open the log %s (%s)\n", log.c_str(),
                 error->message);
    g_error_free(error);
  }
  g_free(uri);
}

GtkFileFilter* filter(const char* name, std::initializer_list<const char*> mime_types,
                      const char* pattern) {
  GtkFileFilter* f = gtk_file_filter_new();
  gtk_file_filter_set_name(f, name);
  for (const char* type : mime_types) gtk_file_filter_add_mime_type(f, type);
  gtk_file_filter_add_pattern(f, pattern);
  return f;
}

}  // namespace

bool dialogs_open() {
  static const bool opened = gtk_init_check(nullptr, nullptr);
  return opened;
}

std::optional<std::string> dialogs_choose_movie() {
  GtkWidget* chooser = gtk_file_chooser_dialog_new(
      "Moravel: open a movie", nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
      GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_local_only(files, TRUE);
  gtk_file_chooser_add_filter(
      files,
      filter("AVI files", {"video/x-msvideo", "video/avi", "video/msvideo"}, "*.[aA][vV][iI]"));
  gtk_file_chooser_add_filter(files, filter("All files", {}, "*"));
  if (gchar* here = g_get_current_dir()) {
    gtk_file_chooser_set_current_folder(files, here);
    g_free(here);
  }
  std::optional<std::string> chosen;
  if (gtk_dialog_run(GTK_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
    if (gchar* name = gtk_file_chooser_get_filename(files)) {
      chosen = name;
      g_free(name);
    }
  }
  gtk_widget_destroy(chooser);
  settle_events();
  return chosen;
}

void dialogs_show_failure(const std::string& file, const std::string& reason,
                          const std::string& log) {
  if (!dialogs_open()) return;  // no display: stderr was all there is
  std::string heading = file.empty() ? "Moravel could not start"
                                     : "Moravel could not play " + display_name(file, true);
  std::string text = displayable(reason, true);
  if (!log.empty()) text += "\n\nThe log of this run: " + display_name(log, false);
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                             GTK_BUTTONS_NONE, "%s", heading.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text.c_str());
  if (!log.empty()) gtk_dialog_add_button(GTK_DIALOG(dialog), "_Open the Log", RESPONSE_OPEN_LOG);
  gtk_dialog_add_button(GTK_DIALOG(dialog), "_Close", GTK_RESPONSE_CLOSE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CLOSE);
  gtk_window_set_title(GTK_WINDOW(dialog), "Moravel");
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  trace_dialog(heading, text);
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == RESPONSE_OPEN_LOG) open_log(dialog, log);
  gtk_widget_destroy(dialog);
  settle_events();
}
