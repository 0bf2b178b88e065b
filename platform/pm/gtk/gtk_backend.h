// Private to the gtk backend: the native record of a frame and the helpers its sources
// share. GTK is used on the PM thread only; the screen listener is the one exception and
// it only schedules work for that thread.
#pragma once

// PM's headers come first: GLib defines TRUE and FALSE as macros, which would break
// their declarations.
#include "pm/pm_core.h"
#include "pm/pm_resource.h"

#include <gtk/gtk.h>

struct pmgtk_frame {
  HWND hwnd = 0;
  GtkWidget* window = nullptr;   // the toplevel
  GtkWidget* menubar = nullptr;  // null without a menu
  GtkWidget* area = nullptr;     // the client
  cairo_surface_t* surface =
      nullptr;                 // the on-screen part of the client, rebuilt when that changes
  int root_x = 0, root_y = 0;  // toplevel's content origin on the X root window
  bool mapped = false, iconified = false, obscured = false, fullscreen = false;
};

// The primary monitor's rectangle on the X root window: PM's screen.
extern GdkRectangle pmgtk_monitor;

GtkWidget* pmgtk_build_menubar(const pm_menu* menu, HWND frame);
GdkPixbuf* pmgtk_icon_pixbuf(const pm_icon* icon);

// Window-system faults that end the run with a line saying why (gtk_faults.cpp): the X I/O
// error handler and GLib's fatal errors before GTK opens the display, X errors after it,
// and each toplevel watched for its destruction by another client until the player
// destroys it itself.
void pmgtk_faults_before_open();
const char* pmgtk_display_name();  // DISPLAY, or "unset"
void pmgtk_faults_after_open();
void pmgtk_faults_watch(GtkWidget* toplevel);
void pmgtk_faults_forget(GtkWidget* toplevel);

gboolean pmgtk_paint_client(GtkWidget* area, cairo_t* cr, gpointer hwnd);
void pmgtk_paint_start();  // registers the virtual screen's change listener
void pmgtk_paint_stop();
