// Faults of the window system, each of which ends the run with status 1 and one line on
// stderr that says why: the connection to the X server lost (at start-up too), a fatal
// error of GLib or GTK (such as a wake-up pipe GLib cannot make when file descriptors run
// out), and the player's window destroyed by another X client.
//
// GLib's fatal errors would raise SIGTRAP after the handler returns, and Xlib's I/O error
// handler must not return, so each handler writes its line and ends the process at once.
//
// GDK installs an I/O error handler of its own while it opens the display, one that ends the
// process without a word when the server goes away at that moment, and swaps its X error
// handler in and out around the requests whose errors it expects (an error of another
// request that arrives meanwhile goes to GDK's warning). The module defines
// XSetIOErrorHandler and XSetErrorHandler itself: for the libraries it loads, its
// definitions come before libX11's, so GDK's calls land here. The player's I/O handler
// stays; the player's X error handler stays in front and passes every error it does not
// take to the handler GDK asked for last.
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/stderr_line.h"
#include "gtk_backend.h"

#include <gdk/gdkx.h>

namespace {

XErrorHandler requested_x_error = nullptr;  // the X error handler GDK asked for last
std::vector<XID> watched;                   // the player's toplevels on the server
bool opened = false;                        // GTK has opened the display

// Xlib calls this when the connection to the X server breaks; it must not return.
int on_display_lost(Display*) {
  stderr_end_run("lost the connection to the X display (DISPLAY=%s)", pmgtk_display_name());
}

[[noreturn]] void fatal_glib_error(const char* domain, const char* message) {
  stderr_end_run("%s (%s: %s)", opened ? "GTK failed" : "GTK could not start",
                 domain ? domain : "GLib", message ? message : "fatal error");
}

void on_glib_log(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
  if (level & (G_LOG_LEVEL_ERROR | G_LOG_FLAG_FATAL)) fatal_glib_error(domain, message);
  g_log_default_handler(domain, level, message, nullptr);
}

GLogWriterOutput on_glib_structured_log(GLogLevelFlags level, const GLogField* fields, gsize count,
                                        gpointer data) {
  if (level & (G_LOG_LEVEL_ERROR | G_LOG_FLAG_FATAL)) {
    const char *domain = nullptr, *message = nullptr;
    for (gsize i = 0; i < count; ++i) {
      if (g_strcmp0(fields[i].key, "GLIB_DOMAIN") == 0)
        domain = static_cast<const char*>(fields[i].value);
      else if (g_strcmp0(fields[i].key, "MESSAGE") == 0)
        message = static_cast<const char*>(fields[i].value);
    }
    fatal_glib_error(domain, message);
  }
  return g_log_writer_default(level, fields, count, data);
}

[[noreturn]] void end_destroyed_by_another_client() {
  stderr_end_run("the window was destroyed by another X client");
}

bool is_watched(XID id) { return std::find(watched.begin(), watched.end(), id) != watched.end(); }

// An X error about a toplevel of ours that the player did not destroy: another client did.
// Drawing into it fails before GDK has read the DestroyNotify event, so this comes first.
int on_x_error(Display* display, XErrorEvent* error) {
  if ((error->error_code == BadWindow || error->error_code == BadDrawable) &&
      is_watched(error->resourceid))
    end_destroyed_by_another_client();
  return requested_x_error ? requested_x_error(display, error) : 0;
}

// GTK passes a toplevel's unexpected destruction on as a destroy-event before it drops it.
gboolean on_destroy_event(GtkWidget* window, GdkEvent*, gpointer) {
  if (GdkWindow* native = gtk_widget_get_window(window))
    if (is_watched(gdk_x11_window_get_xid(native))) end_destroyed_by_another_client();
  return FALSE;
}

void on_realize(GtkWidget* window, gpointer) {
  if (GdkWindow* native = gtk_widget_get_window(window))
    watched.push_back(gdk_x11_window_get_xid(native));
}

// libX11's function of that name.
template <typename F>
F x11_function(const char* name) {
  F found = nullptr;
  void* symbol = dlsym(RTLD_NEXT, name);
  std::memcpy(&found, &symbol, sizeof found);
  return found;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) XIOErrorHandler XSetIOErrorHandler(
    XIOErrorHandler) {
  using set_handler = XIOErrorHandler (*)(XIOErrorHandler);
  static set_handler x11_set = x11_function<set_handler>("XSetIOErrorHandler");
  return x11_set ? x11_set(on_display_lost) : nullptr;
}

extern "C" __attribute__((visibility("default"))) XErrorHandler XSetErrorHandler(
    XErrorHandler handler) {
  using set_handler = XErrorHandler (*)(XErrorHandler);
  static set_handler x11_set = x11_function<set_handler>("XSetErrorHandler");
  if (!x11_set) return nullptr;
  // Xlib's default handler, which a null handler asks for: installing null puts it in place.
  static XErrorHandler xlib_default = [] {
    XErrorHandler current = x11_set(nullptr);
    return x11_set(current);
  }();
  XErrorHandler previous = requested_x_error ? requested_x_error : xlib_default;
  requested_x_error = handler ? handler : xlib_default;
  x11_set(on_x_error);
  return previous;
}

const char* pmgtk_display_name() {
  const char* display = std::getenv("DISPLAY");
  return display && *display ? display : "unset";
}

void pmgtk_faults_before_open() {
  XSetIOErrorHandler(on_display_lost);
  g_log_set_default_handler(on_glib_log, nullptr);
  g_log_set_writer_func(on_glib_structured_log, nullptr, nullptr);
}

void pmgtk_faults_after_open() { opened = true; }

void pmgtk_faults_watch(GtkWidget* toplevel) {
  g_signal_connect(toplevel, "realize", G_CALLBACK(on_realize), nullptr);
  g_signal_connect(toplevel, "destroy-event", G_CALLBACK(on_destroy_event), nullptr);
}

void pmgtk_faults_forget(GtkWidget* toplevel) {
  if (!gtk_widget_get_realized(toplevel)) return;
  XID id = gdk_x11_window_get_xid(gtk_widget_get_window(toplevel));
  watched.erase(std::remove(watched.begin(), watched.end(), id), watched.end());
}
