// Menus and icons from the resource table, as GTK widgets and pixbufs.
#include <string>

#include "gtk_backend.h"

namespace {

// Each command item gets its own heap copy, which belongs to the item's "activate" connection and
// is freed with it.
struct command_target {
  HWND frame;
  USHORT id;
};

// PM marks the mnemonic with '~' ("~~" is a tilde); GTK marks it with '_'.
std::string pmgtk_mnemonic(const char* text) {
  // "E~xit" becomes "E_xit", and "a~~b_c" becomes "a~b__c": a literal underscore is doubled so
  // that GTK does not take it for a mnemonic. Null text gives an empty string.
  std::string out;
  for (const char* p = text; p && *p; ++p) {
    if (*p == '~') {
      if (p[1] == '~') {
        out += '~';
        ++p;
      } else {
        out += '_';
      }
    } else if (*p == '_') {
      out += "__";
    } else {
      out += *p;
    }
  }
  return out;
}

void on_activate(GtkMenuItem*, gpointer data) {
  const command_target* t = static_cast<const command_target*>(data);
  // Posted, not sent, so the client's procedure runs from the message loop and not inside this GTK
  // callback.
  pm_post(t->frame, WM_COMMAND, MPFROMSHORT(t->id), MPFROM2SHORT(CMDSRC_MENU, FALSE));
}

void fill_shell(GtkWidget* shell, const pm_menu* menu, HWND frame) {
  for (size_t i = 0; i < menu->count; ++i) {
    const pm_menu_item& item = menu->items[i];
    GtkWidget* widget;
    if (item.style & MIS_SEPARATOR) {
      widget = gtk_separator_menu_item_new();
    } else {
      widget = gtk_menu_item_new_with_mnemonic(pmgtk_mnemonic(item.text).c_str());
      // An item marked MIS_SUBMENU whose submenu is null falls through to the else branch and acts
      // as a plain command.
      if ((item.style & MIS_SUBMENU) && item.submenu) {
        GtkWidget* submenu = gtk_menu_new();
        fill_shell(submenu, item.submenu, frame);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), submenu);
      } else {
        command_target* t = g_new(command_target, 1);
        *t = command_target{frame, item.id};
        g_signal_connect_data(
            widget, "activate", G_CALLBACK(on_activate), t,
            [](gpointer data, GClosure*) { g_free(data); }, GConnectFlags(0));
      }
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(shell), widget);
  }
}

}  // namespace

GtkWidget* pmgtk_build_menubar(const pm_menu* menu, HWND frame) {
  GtkWidget* bar = gtk_menu_bar_new();
  fill_shell(bar, menu, frame);
  return bar;
}

GdkPixbuf* pmgtk_icon_pixbuf(const pm_icon* icon) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, PM_ICON_SIZE, PM_ICON_SIZE);
  if (!pixbuf) return nullptr;
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  int stride = gdk_pixbuf_get_rowstride(pixbuf);
  for (int y = 0; y < PM_ICON_SIZE; ++y) {
    for (int x = 0; x < PM_ICON_SIZE; ++x) {
      int i = y * PM_ICON_SIZE + x;
      // For x=5, y=1, i is 37: the colour is the low nibble of byte 18 (x is odd), and the mask
      // bit is bit 2 of byte 4.
      uint8_t pair = icon->pixels[i / 2];
      uint32_t rgb = icon->palette[(x & 1) ? (pair & 0x0F) : (pair >> 4)];
      bool opaque = (icon->mask[i / 8] >> (7 - (i % 8))) & 1;
      // Rows are stepped by stride because GdkPixbuf may pad them beyond 32 * 4 bytes.
      guchar* p = pixels + y * stride + x * 4;
      p[0] = guchar(rgb >> 16);
      p[1] = guchar(rgb >> 8);
      p[2] = guchar(rgb);
      p[3] = opaque ? 255 : 0;
    }
  }
  return pixbuf;
}
