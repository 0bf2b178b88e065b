// The executable's resources: the menu bar and the icon, both with id 256.
#include "pm/pm_resource.h"
#include "window_proc.h"  // CMD_EXIT, the command the Exit item sends

namespace {

constexpr USHORT MENU_FILE = 257;

constexpr pm_menu_item file_items[] = {{"E~xit", MIS_TEXT, CMD_EXIT, nullptr}};
constexpr pm_menu file_menu = {file_items, 1};
constexpr pm_menu_item bar_items[] = {{"~File", MIS_TEXT | MIS_SUBMENU, MENU_FILE, &file_menu}};
constexpr pm_menu menu_bar = {bar_items, 1};

// A round dark-blue badge with a white rim and a yellow "play" triangle, in the 16
// standard colours.
constexpr pm_icon make_icon() {
  pm_icon icon{};
  constexpr uint32_t palette[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                    0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                    0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
  for (int i = 0; i < 16; ++i) icon.palette[i] = palette[i];
  for (int y = 0; y < PM_ICON_SIZE; ++y) {
    for (int x = 0; x < PM_ICON_SIZE; ++x) {
      int dx = 2 * x - 31, dy = 2 * y - 31;  // twice the distance from the centre
      int r2 = dx * dx + dy * dy;
      bool opaque = r2 <= 31 * 31;
      int colour = 0;
      if (opaque) {
        colour = r2 >= 27 * 27 ? 15 : 4;  // white rim, navy face
        // Triangle pointing right: x from 11 to 24, narrowing towards the tip.
        int half_height_twice = (24 - x) * 15 / 13;  // in half pixels
        if (x >= 11 && x <= 24 && (dy < 0 ? -dy : dy) <= half_height_twice) colour = 11;
      }
      int pixel = y * PM_ICON_SIZE + x;
      if (pixel % 2 == 0)
        icon.pixels[pixel / 2] |= uint8_t(colour << 4);
      else
        icon.pixels[pixel / 2] |= uint8_t(colour);
      if (opaque) icon.mask[pixel / 8] |= uint8_t(0x80 >> (pixel % 8));
    }
  }
  return icon;
}
constexpr pm_icon icon = make_icon();

constexpr pm_resource entries[] = {
    {RT_MENU, 256, &menu_bar},
    {RT_POINTER, 256, &icon},
};

}  // namespace

const pm_resource_table pm_executable_resources = {entries, 2};
