// The gtk backend: each frame is a GtkWindow holding the menu bar and a drawing area as
// the client. The window manager draws title bar and borders outside the window, so those
// system values are 0 and the client gets the frame's size less the menu bar.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/screen.h"
#include "common/stderr_line.h"
#include "gtk_backend.h"

#include <gdk/gdkx.h>

GdkRectangle pmgtk_monitor = {0, 0, 0, 0};

namespace {

LONG menu_bar_height = 0;

gpointer as_data(HWND hwnd) { return reinterpret_cast<gpointer>(uintptr_t(hwnd)); }

pmgtk_frame* frame_of(gpointer data, pm_window** record) {
  pm_window* frame = pm_find_window(HWND(reinterpret_cast<uintptr_t>(data)));
  if (record) *record = frame;
  return frame ? static_cast<pmgtk_frame*>(frame->backend) : nullptr;
}

// A frame created visible is mapped once the program has placed it: by its first
// WinSetWindowPos with SWP_SHOW, or else on the first turn of the message loop. So the
// window never appears, nor reports a visible region, at GTK's default size first.
gboolean show_created_frame(gpointer data) {
  pm_window* f;
  pmgtk_frame* g = frame_of(data, &f);
  if (g && f->shown && !gtk_widget_get_visible(g->window)) gtk_widget_show_all(g->window);
  return G_SOURCE_REMOVE;
}

// Reads the window's geometry back from GTK into the frame record (PM coordinates) and
// notifies the client when anything it can see changed.
void update_record(gpointer data) {
  pm_window* f;
  pmgtk_frame* g = frame_of(data, &f);
  if (!g || !gtk_widget_get_realized(g->window)) return;
  GdkWindow* native = gtk_widget_get_window(g->window);
  gdk_window_get_origin(native, &g->root_x, &g->root_y);
  GtkAllocation a;
  gtk_widget_get_allocation(g->area, &a);
  LONG width = gdk_window_get_width(native), height = gdk_window_get_height(native);
  LONG menu = g->menubar ? LONG(a.y) : 0;
  const pm_window before = *f;
  f->x = g->root_x - pmgtk_monitor.x;
  f->y = pmgtk_monitor.height - (g->root_y - pmgtk_monitor.y) - height;
  f->cx = width;
  f->cy = height;
  f->menu_cy = menu;
  f->on_screen = g->mapped && !g->iconified && !g->obscured;
  if (before.x != f->x || before.y != f->y || before.cx != f->cx || before.cy != f->cy ||
      before.menu_cy != f->menu_cy || before.on_screen != f->on_screen) {
    pm_frame_changed(f);
  }
}

// Space, '.' and the right arrow go to the client as WM_CHAR (pause and step); other keys
// stay with GTK.
gboolean forward_playback_key(HWND frame, guint key, GdkModifierType mods) {
  if (mods != 0) return FALSE;
  if (key == GDK_KEY_space || key == GDK_KEY_period)
    pm_post(frame, WM_CHAR, MPFROMSHORT(KC_CHAR), MPFROM2SHORT(USHORT(key), 0));
  else if (key == GDK_KEY_Right)
    pm_post(frame, WM_CHAR, MPFROMSHORT(KC_VIRTUALKEY), MPFROM2SHORT(0, VK_RIGHT));
  else
    return FALSE;
  return TRUE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  pm_post(HWND(reinterpret_cast<uintptr_t>(data)), WM_CLOSE, 0, 0);
  return TRUE;  // PM's client decides; the window stays until WinDestroyWindow
}

// Asks the window manager for the other state; on_window_state follows what it grants.
void toggle_fullscreen(pmgtk_frame* g) {
  if (g->fullscreen)
    gtk_window_unfullscreen(GTK_WINDOW(g->window));
  else
    gtk_window_fullscreen(GTK_WINDOW(g->window));
}

// f and F11 toggle fullscreen; Esc leaves it. Esc in a normal window, q and Ctrl+Q close the
// window as its close button does (the client decides, and the player quits as by File,
// Exit). An open menu has the keyboard grab and gets Esc itself.
gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
  GdkModifierType mods =
      GdkModifierType(event->state & gtk_accelerator_get_default_mod_mask() & ~GDK_SHIFT_MASK);
  guint key = gdk_keyval_to_lower(event->keyval);
  pmgtk_frame* g = frame_of(data, nullptr);
  if (g && mods == 0 &&
      (key == GDK_KEY_f || key == GDK_KEY_F11 || (key == GDK_KEY_Escape && g->fullscreen))) {
    toggle_fullscreen(g);
    return TRUE;
  }
  bool quit = (key == GDK_KEY_Escape && mods == 0) || (key == GDK_KEY_q && mods == 0) ||
              (key == GDK_KEY_q && mods == GDK_CONTROL_MASK);
  if (!quit) return forward_playback_key(HWND(reinterpret_cast<uintptr_t>(data)), key, mods);
  pm_post(HWND(reinterpret_cast<uintptr_t>(data)), WM_CLOSE, 0, 0);
  return TRUE;
}

// A double-click on the picture toggles fullscreen.
gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  pmgtk_frame* g = frame_of(data, nullptr);
  if (!g || event->type != GDK_2BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) return FALSE;
  toggle_fullscreen(g);
  return TRUE;
}

gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
  update_record(data);
  return FALSE;
}

void on_size_allocate(GtkWidget*, GdkRectangle*, gpointer data) { update_record(data); }

gboolean on_map(GtkWidget*, GdkEvent*, gpointer data) {
  if (pmgtk_frame* g = frame_of(data, nullptr)) g->mapped = true;
  update_record(data);
  return FALSE;
}

gboolean on_unmap(GtkWidget*, GdkEvent*, gpointer data) {
  if (pmgtk_frame* g = frame_of(data, nullptr)) g->mapped = false;
  update_record(data);
  return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  if (pmgtk_frame* g = frame_of(data, nullptr)) {
    g->iconified = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    // Fullscreen, asked for here or by the window manager, shows the picture alone: the
    // client takes the menu bar's room and the picture is stretched to it.
    g->fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    if (g->menubar) {
      gtk_widget_set_no_show_all(g->menubar, g->fullscreen);
      gtk_widget_set_visible(g->menubar, !g->fullscreen);
    }
  }
  update_record(data);
  return FALSE;
}

gboolean on_visibility(GtkWidget*, GdkEventVisibility* event, gpointer data) {
  if (pmgtk_frame* g = frame_of(data, nullptr))
    g->obscured = event->state == GDK_VISIBILITY_FULLY_OBSCURED;
  update_record(data);
  return FALSE;
}

// The height GTK gives a one-line menu bar in the current theme.
LONG measure_menu_bar() {
  GtkWidget* window = gtk_offscreen_window_new();
  GtkWidget* bar = gtk_menu_bar_new();
  gtk_menu_shell_append(GTK_MENU_SHELL(bar), gtk_menu_item_new_with_mnemonic("_File"));
  gtk_container_add(GTK_CONTAINER(window), bar);
  gtk_widget_show_all(bar);  // hidden widgets ask for no room
  int minimum = 0, natural = 0;
  gtk_widget_get_preferred_height(bar, &minimum, &natural);
  gtk_widget_destroy(window);
  return natural;
}

// A window made narrower than its menu bar (which the player allows: the client follows the
// frame) is a layout GTK complains about on stderr, though it draws it well. That one
// complaint is dropped; every other message goes to GLib's default handler.
void quiet_gtk_log(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
  if (message && std::strstr(message, "gtk_distribute_natural_allocation")) return;
  g_log_default_handler(domain, level, message, nullptr);
}

// GTK 3 draws only on true-colour visuals: on a screen without one (an 8-bit PseudoColor
// X server) the window would stay black.
void refuse_screen_without_true_colour() {
  GdkScreen* screen = gdk_screen_get_default();
  GdkVisual* visual = screen ? gdk_screen_get_system_visual(screen) : nullptr;
  if (visual && gdk_visual_get_visual_type(visual) == GDK_VISUAL_TRUE_COLOR) return;
  stderr_end_run(
      "the X display (DISPLAY=%s) has no true-colour visual, which GTK needs to draw; run the "
      "X server at a depth of 16 or 24 bits, or use MORAVEL_DISPLAY=headless",
      pmgtk_display_name());
}

void gtk_open(LONG* width, LONG* height) {
  gdk_set_allowed_backends("x11");  // positioning windows needs X11 (XWayland under Wayland)
  // The player draws with cairo only: GDK must not load and probe OpenGL, whose library
  // crashes when the X server goes away while it is being set up.
  setenv("GDK_GL", "disable", 1);
  pmgtk_faults_before_open();
  if (!gtk_init_check(nullptr, nullptr)) {
    stderr_end_run(
        "cannot open the X display (DISPLAY=%s); set DISPLAY to a running X server, or run "
        "with MORAVEL_DISPLAY=headless",
        pmgtk_display_name());
  }
  refuse_screen_without_true_colour();
  pmgtk_faults_after_open();
  g_log_set_handler("Gtk", GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
                    quiet_gtk_log, nullptr);
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (monitor) gdk_monitor_get_geometry(monitor, &pmgtk_monitor);
  *width = pmgtk_monitor.width;
  *height = pmgtk_monitor.height;
  screen_set_size(*width, *height);
  menu_bar_height = measure_menu_bar();
  pmgtk_paint_start();
}

void gtk_close() {
  pmgtk_paint_stop();
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  gdk_display_flush(gdk_display_get_default());
}

LONG gtk_sys_value(LONG id) { return id == SV_CYMENU ? menu_bar_height : 0; }

// X keeps window sizes in 16 bits: GDK refuses (with a warning) anything larger.
constexpr LONG MAX_WINDOW_SIDE = 32767;
int native_side(LONG side) { return int(std::clamp<LONG>(side, 1, MAX_WINDOW_SIDE)); }

// X root coordinates of the frame's top-left corner.
void root_position(const pm_window* f, int* x, int* y) {
  *x = pmgtk_monitor.x + f->x;
  *y = pmgtk_monitor.y + pmgtk_monitor.height - (f->y + f->cy);
}

int gtk_create_frame(pm_window* f, const pm_menu* menu, const pm_icon* icon) {
  pmgtk_frame* g = new pmgtk_frame;
  g->hwnd = f->hwnd;
  g->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  pmgtk_faults_watch(g->window);
  gtk_window_set_title(GTK_WINDOW(g->window), f->title.c_str());
  if (icon) {
    if (GdkPixbuf* pixbuf = pmgtk_icon_pixbuf(icon)) {
      gtk_window_set_icon(GTK_WINDOW(g->window), pixbuf);
      g_object_unref(pixbuf);
    }
  }
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  if (menu) {
    g->menubar = pmgtk_build_menubar(menu, f->hwnd);
    gtk_box_pack_start(GTK_BOX(box), g->menubar, FALSE, FALSE, 0);
  }
  g->area = gtk_drawing_area_new();
  gtk_box_pack_start(GTK_BOX(box), g->area, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(g->window), box);
  gtk_widget_add_events(g->window, GDK_STRUCTURE_MASK | GDK_VISIBILITY_NOTIFY_MASK);
  gtk_widget_add_events(g->area, GDK_BUTTON_PRESS_MASK);

  gpointer data = as_data(f->hwnd);
  g_signal_connect(g->window, "delete-event", G_CALLBACK(on_delete), data);
  g_signal_connect(g->window, "key-press-event", G_CALLBACK(on_key_press), data);
  g_signal_connect(g->window, "configure-event", G_CALLBACK(on_configure), data);
  g_signal_connect(g->window, "map-event", G_CALLBACK(on_map), data);
  g_signal_connect(g->window, "unmap-event", G_CALLBACK(on_unmap), data);
  g_signal_connect(g->window, "window-state-event", G_CALLBACK(on_window_state), data);
  g_signal_connect(g->window, "visibility-notify-event", G_CALLBACK(on_visibility), data);
  g_signal_connect(g->area, "size-allocate", G_CALLBACK(on_size_allocate), data);
  g_signal_connect(g->area, "button-press-event", G_CALLBACK(on_button_press), data);
  g_signal_connect(g->area, "draw", G_CALLBACK(pmgtk_paint_client), data);
  f->backend = g;

  if (f->cx > 0 && f->cy > 0)
    gtk_window_set_default_size(GTK_WINDOW(g->window), native_side(f->cx), native_side(f->cy));
  int x, y;
  root_position(f, &x, &y);
  gtk_window_move(GTK_WINDOW(g->window), x, y);
  if (f->shown) g_idle_add(show_created_frame, data);
  return 0;
}

void gtk_destroy_frame(pm_window* f) {
  pmgtk_frame* g = static_cast<pmgtk_frame*>(f->backend);
  if (!g) return;
  f->backend = nullptr;
  pmgtk_faults_forget(g->window);
  gtk_widget_destroy(g->window);
  if (g->surface) cairo_surface_destroy(g->surface);
  delete g;
}

void gtk_apply_frame_pos(pm_window* f, ULONG fl) {
  pmgtk_frame* g = static_cast<pmgtk_frame*>(f->backend);
  if (!g) return;
  GtkWindow* window = GTK_WINDOW(g->window);
  if (fl & SWP_SIZE) gtk_window_resize(window, native_side(f->cx), native_side(f->cy));
  if (fl & (SWP_MOVE | SWP_SIZE)) {  // a new height moves the top edge in X coordinates
    int x, y;
    root_position(f, &x, &y);
    gtk_window_move(window, x, y);
  }
  if (fl & SWP_SHOW) gtk_widget_show_all(g->window);
  if (fl & SWP_HIDE) {
    // Unmapped on the server before the call returns, so that the window is gone from the
    // screen whatever the program does next (such as waiting on the sound server).
    gtk_widget_hide(g->window);
    gdk_display_sync(gdk_display_get_default());
  }
  if (fl & SWP_ACTIVATE) gtk_window_present(window);
}

void gtk_wait() { g_main_context_iteration(nullptr, TRUE); }
void gtk_wake() { g_main_context_wakeup(nullptr); }

const pm_backend_ops ops = {
    .open = gtk_open,
    .close = gtk_close,
    .sys_value = gtk_sys_value,
    .create_frame = gtk_create_frame,
    .destroy_frame = gtk_destroy_frame,
    .apply_frame_pos = gtk_apply_frame_pos,
    .wait = gtk_wait,
    .wake = gtk_wake,
    .close_at_end = false,
};

}  // namespace

// The module's one export, looked up by pm_gtk_backend in the executable.
extern "C" __attribute__((visibility("default"))) const pm_backend_ops* moravel_gtk_backend_ops() {
  return &ops;
}
